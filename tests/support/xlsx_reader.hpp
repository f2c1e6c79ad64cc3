#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <pugixml.hpp>

// Reads a saved workbook back the way a spreadsheet program would: the zip
// container's parts, and the first sheet's cells with their text decoded.
namespace quellvar::testing {

// Every part of the zip container, by name ("xl/worksheets/sheet1.xml").
std::map<std::string, std::string> read_zip_parts(const std::filesystem::path& path);

struct SheetCell {
    std::string type;                 // the t attribute: "inlineStr", "s", "str", "n", ...
    std::optional<int> style;         // the s attribute, the index into cellXfs
    std::optional<std::string> text;  // decoded text; none for a cell without a value
    bool has_formula = false;
};

struct XlsxWorkbook {
    std::map<std::string, std::string> parts;
    pugi::xml_document workbook;             // xl/workbook.xml
    pugi::xml_document sheet;                // xl/worksheets/sheet1.xml
    pugi::xml_document styles;               // xl/styles.xml
    std::map<std::string, SheetCell> cells;  // by reference, "A1"
    std::vector<int> row_numbers;            // the r attribute of every <row>

    bool has_part(const std::string& name) const { return parts.count(name) != 0; }
    // The <xf> of cellXfs at `index`, and the font, fill and border it uses.
    pugi::xml_node cell_format(int index) const;
    pugi::xml_node font_of(int index) const;
    pugi::xml_node fill_of(int index) const;
    pugi::xml_node border_of(int index) const;
};

XlsxWorkbook read_xlsx(const std::filesystem::path& path);

// The text of every cell of the first sheet that has a value, by reference,
// as Python's openpyxl reads it (Debian's python3-openpyxl, through
// xlsx_reader.py): a second reader, whose strict XML parser refuses what is
// not well-formed. Throws std::runtime_error, with openpyxl's reason, when it
// cannot open the workbook.
// Not on Windows, where Debian's Python cannot be started.
#ifndef _WIN32
std::map<std::string, std::string> read_cells_with_openpyxl(const std::filesystem::path& path);

// What tests/support/SCRIPT prints for FILE, run by Debian's /usr/bin/python3
// (which sees Debian's Python packages), its errors included. Throws
// std::runtime_error, with that output, when the script fails: "READER
// cannot read FILE".
std::string output_of_python_reader(const std::string& script, const std::filesystem::path& file,
                                    const std::string& reader);
#endif

// "_xHHHH_" escapes in cell text, as spreadsheet programs read them.
std::string decode_xstring(const std::string& text);

// "A1" from zero-based row and column.
std::string cell_ref(int row, int col);

}  // namespace quellvar::testing
