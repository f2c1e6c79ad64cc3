/*
 * Opens a saved workbook as a zip, keeps every part in memory as text, and parses the workbook,
 * the first sheet and the styles from there. Shared strings are loaded before the cells, because a
 * cell of type "s" holds only an index into them. The style lookups go from a cell's format index
 * to its <xf>, and from the ids there to the font, fill or border. A separate path hands the file
 * to a Python script and takes what it prints, which gives a second opinion on the same workbook.
 */
#include "xlsx_reader.hpp"

#include <archive.h>
#include <archive_entry.h>

#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <cstdio>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "shared/utf8.hpp"
#include "test_paths.hpp"

namespace quellvar::testing {
namespace {

pugi::xml_document parse(const std::string& text, const std::string& name) {
    pugi::xml_document doc;
    // pugixml drops text made only of white space by default. Keeping it lets a cell that holds
    // just spaces come back as those spaces.
    if (!doc.load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_ws_pcdata)) {
        throw std::runtime_error("not XML: " + name);
    }
    return doc;
}

// The text of an <is> or <si>: its <t>, or the <t> of every rich-text run.
std::string string_item_text(pugi::xml_node item) {
    if (auto t = item.child("t")) return t.text().get();
    std::string text;
    for (auto run : item.children("r")) text += run.child("t").text().get();
    return text;
}

// Counts from zero among the children with this name only. An index out of range gives a null
// node, on which pugixml calls still work and yield empty values.
pugi::xml_node nth_child(pugi::xml_node parent, const char* name, int index) {
    int i = 0;
    for (auto child : parent.children(name)) {
        if (i++ == index) return child;
    }
    return {};
}

}  // namespace

std::map<std::string, std::string> read_zip_parts(const std::filesystem::path& path) {
    archive* zip = archive_read_new();
    archive_read_support_format_zip(zip);
#ifdef _WIN32
    const int opened = archive_read_open_filename_w(zip, path.c_str(), 1 << 16);
#else
    const int opened = archive_read_open_filename(zip, path.c_str(), 1 << 16);
#endif
    if (opened != ARCHIVE_OK) {
        // The message belongs to the archive, so it is copied before the archive is freed.
        std::string message = archive_error_string(zip);
        archive_read_free(zip);
        throw std::runtime_error("not a zip file: " + path.string() + ": " + message);
    }
    std::map<std::string, std::string> parts;
    archive_entry* entry;
    while (archive_read_next_header(zip, &entry) == ARCHIVE_OK) {
        // Indexing creates the part even when the entry holds no data, so has_part finds empty
        // parts too.
        std::string& data = parts[archive_entry_pathname(entry)];
        char buffer[1 << 16];
        la_ssize_t n;
        while ((n = archive_read_data(zip, buffer, sizeof buffer)) > 0) data.append(buffer, n);
        // A negative count is a read error, zero the end of the entry. The archive is a bare
        // pointer, so it has to be freed before each throw.
        if (n < 0) {
            archive_read_free(zip);
            throw std::runtime_error("broken zip file: " + path.string());
        }
    }
    archive_read_free(zip);
    return parts;
}

#ifndef _WIN32
std::string output_of_python_reader(const std::string& script, const std::filesystem::path& file,
                                    const std::string& reader) {
    auto quoted = [](const std::string& text) {
        std::string out = "'";
        // Inside single quotes the shell takes everything literally except the quote itself, so
        // that one closes the string, adds an escaped quote and opens it again: it's becomes
        // 'it'\''s'.
        for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return out + "'";
    };
    const std::filesystem::path path =
        std::filesystem::path(source_dir()) / "tests" / "support" / script;
    const std::string command =
        "/usr/bin/python3 " + quoted(path.string()) + " " + quoted(file.string()) + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) throw std::runtime_error("cannot run " + command);
    std::string output;
    char buffer[1 << 16];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    const int status = ::pclose(pipe);
    // pclose returns a wait status, not an exit code: a script ended by a signal fails here as
    // well as one that returns nonzero.
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error(reader + " cannot read " + file.string() + ":\n" + output);
    }
    return output;
}

std::map<std::string, std::string> read_cells_with_openpyxl(const std::filesystem::path& path) {
    std::string output = output_of_python_reader("xlsx_reader.py", path, "openpyxl");
    // The cells come last, on a line of their own, after any warning.
    while (!output.empty() && output.back() == '\n') output.pop_back();
    // Works only after the trimming above: in "warning\n{}\n" the last newline would otherwise be
    // the final one, and nothing would be left to parse.
    const std::size_t line = output.rfind('\n');
    return nlohmann::json::parse(line == std::string::npos ? output : output.substr(line + 1))
        .get<std::map<std::string, std::string>>();
}
#endif

std::string decode_xstring(const std::string& text) {
    auto hex = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    };
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The closing underscore is part of the escape and is consumed with it. So "_x005F_x0041_"
        // gives "_x0041_": the first escape yields an underscore, and the rest no longer starts
        // with one.
        if (text[i] == '_' && i + 6 < text.size() && text[i + 1] == 'x' && hex(text[i + 2]) &&
            hex(text[i + 3]) && hex(text[i + 4]) && hex(text[i + 5]) && text[i + 6] == '_') {
            utf8::append(out,
                         static_cast<char32_t>(std::stoul(text.substr(i + 2, 4), nullptr, 16)));
            i += 6;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string cell_ref(int row, int col) {
    std::string letters;
    // Letters count from 1 with no zero digit, hence the c - 1. Column 25 gives c = 26, a Z, then
    // 0: "Z". Column 26 gives c = 27, an A, then c = 1, another A: "AA".
    for (int c = col + 1; c > 0; c = (c - 1) / 26) {
        letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
    }
    return letters + std::to_string(row + 1);
}

XlsxWorkbook read_xlsx(const std::filesystem::path& path) {
    XlsxWorkbook book;
    book.parts = read_zip_parts(path);
    auto part = [&](const std::string& name) -> const std::string& {
        // Looks up with find, as indexing would add an empty part under the missing name.
        auto it = book.parts.find(name);
        if (it == book.parts.end()) throw std::runtime_error("no part " + name);
        return it->second;
    };
    book.workbook = parse(part("xl/workbook.xml"), "workbook");
    book.sheet = parse(part("xl/worksheets/sheet1.xml"), "sheet");
    book.styles = parse(part("xl/styles.xml"), "styles");

    std::vector<std::string> shared;
    // The part is optional, since a workbook may write all its text inline. If a cell still refers
    // to a shared string that is not there, at() below throws.
    if (book.has_part("xl/sharedStrings.xml")) {
        auto sst = parse(part("xl/sharedStrings.xml"), "shared strings");
        for (auto si : sst.child("sst").children("si")) shared.push_back(string_item_text(si));
    }

    for (auto row : book.sheet.child("worksheet").child("sheetData").children("row")) {
        book.row_numbers.push_back(row.attribute("r").as_int());
        for (auto c : row.children("c")) {
            SheetCell cell;
            cell.type = c.attribute("t").value();
            // Left empty when the attribute is missing, so that a test can tell no style from
            // style 0.
            if (auto s = c.attribute("s")) cell.style = s.as_int();
            cell.has_formula = static_cast<bool>(c.child("f"));
            if (cell.type == "inlineStr") {
                cell.text = decode_xstring(string_item_text(c.child("is")));
            } else if (cell.type == "s") {
                // Escapes are decoded in inline and shared strings only; other types keep the text
                // of <v> as it stands, and a cell without <v> keeps no text.
                cell.text = decode_xstring(shared.at(c.child("v").text().as_uint()));
            } else if (auto v = c.child("v")) {
                cell.text = v.text().get();
            }
            book.cells[c.attribute("r").value()] = cell;
        }
    }
    return book;
}

pugi::xml_node XlsxWorkbook::cell_format(int index) const {
    return nth_child(styles.child("styleSheet").child("cellXfs"), "xf", index);
}
pugi::xml_node XlsxWorkbook::font_of(int index) const {
    // A missing fontId reads as 0 and so gives the first font; the fill and border lookups work
    // alike.
    return nth_child(styles.child("styleSheet").child("fonts"), "font",
                     cell_format(index).attribute("fontId").as_int());
}
pugi::xml_node XlsxWorkbook::fill_of(int index) const {
    return nth_child(styles.child("styleSheet").child("fills"), "fill",
                     cell_format(index).attribute("fillId").as_int());
}
pugi::xml_node XlsxWorkbook::border_of(int index) const {
    return nth_child(styles.child("styleSheet").child("borders"), "border",
                     cell_format(index).attribute("borderId").as_int());
}

}  // namespace quellvar::testing
