#include "files/workbook_writer.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <xlsxwriter.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string_view>
#include <system_error>
#include <utility>

#include "files/replacement_file.hpp"
#include "platform/files.hpp"
#include "platform/path_text.hpp"
#include "service_addresses.hpp"
#include "shared/errno_text.hpp"

namespace quellvar {
namespace {

constexpr lxw_row_t BANNER_FIRST_ROW = 0;
constexpr lxw_row_t BANNER_LAST_ROW = 1;
constexpr lxw_col_t BANNER_LAST_COL = 9;  // A1:J2
constexpr lxw_row_t HEADER_ROW = 3;
constexpr lxw_row_t FIRST_DATA_ROW = FIRST_RECORD_ROW;
static_assert(SHEET_ROWS == LXW_ROW_MAX && HEADER_ROW < FIRST_DATA_ROW);

constexpr uint32_t BANNER_FILL = 0x111322;
constexpr uint32_t HEADER_FILL = 0x0090A0;
constexpr uint32_t WHITE = 0xFFFFFF;
constexpr double BANNER_FONT_SIZE = 12;

struct ColumnWidth {
    lxw_col_t first;
    lxw_col_t last;
    double width;
};

// A-F the short status fields, G the legal name, H-I the officer, J-K phone
// and e-mail, L the address, M-Z the registration details.
constexpr std::array<ColumnWidth, 6> COLUMN_WIDTHS = {{
    {0, 5, 18},
    {6, 6, 35},
    {7, 8, 20},
    {9, 10, 25},
    {11, 11, 50},
    {12, 25, 20},
}};

// libxlsxwriter takes UTF-8 file names on every platform.
std::string lxw_path(const std::filesystem::path& path) { return platform::path_text(path); }

std::string quoted(const std::filesystem::path& path) { return "\"" + lxw_path(path) + "\""; }

[[noreturn]] void fail(const std::filesystem::path& output_path, const std::string& cause) {
    throw WorkbookError("Cannot write the workbook " + quoted(output_path) + ": " + cause);
}

// Whether the file begins as a PNG picture does: the signature, then the
// header chunk that gives its size.
bool starts_like_png(const std::filesystem::path& path) {
    static constexpr unsigned char SIGNATURE[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::ifstream in(path, std::ios::binary);
    char head[24] = {};
    if (!in.read(head, sizeof head)) return false;
    return std::memcmp(head, SIGNATURE, sizeof SIGNATURE) == 0 &&
           std::memcmp(head + 12, "IHDR", 4) == 0;
}

// Reads a saved workbook back, part by part, and says what is wrong with it,
// or nothing. libxlsxwriter does not notice when its temporary files cannot
// be written (a full disk, a file-size limit): it then packs parts that were
// cut short and reports success. Such a file must never replace a good one.
struct SavedWorkbookCheck {
    std::string last_row_tag = "<row r=\"2\"";  // `<row r="N"` of the sheet's last row
    std::size_t tail_bytes = 64 * 1024;         // at least the last row and what follows
    std::optional<std::uintmax_t> picture_size;
};

// The name of the first element of an XML text, "" when there is none.
std::string root_element(std::string_view head) {
    std::size_t pos = 0;
    while ((pos = head.find('<', pos)) != std::string_view::npos) {
        if (pos + 1 < head.size() && head[pos + 1] != '?' && head[pos + 1] != '!') {
            std::size_t end = head.find_first_of(" />\r\n\t", pos + 1);
            if (end == std::string_view::npos) return {};
            return std::string(head.substr(pos + 1, end - pos - 1));
        }
        ++pos;
    }
    return {};
}

std::optional<std::string> find_fault(const std::filesystem::path& saved,
                                      const SavedWorkbookCheck& check) {
    std::unique_ptr<archive, decltype(&archive_read_free)> zip(archive_read_new(),
                                                               &archive_read_free);
    archive_read_support_format_zip_seekable(zip.get());
    // libarchive reads a narrow name in the ANSI code page on Windows.
#ifdef _WIN32
    const int opened = archive_read_open_filename_w(zip.get(), saved.c_str(), 1 << 16);
#else
    const int opened = archive_read_open_filename(zip.get(), saved.c_str(), 1 << 16);
#endif
    if (opened != ARCHIVE_OK) {
        return std::string("the saved file is not a zip file: ") + archive_error_string(zip.get());
    }
    bool sheet_seen = false;
    bool picture_seen = false;
    archive_entry* entry = nullptr;
    int status;
    while ((status = archive_read_next_header(zip.get(), &entry)) == ARCHIVE_OK) {
        const std::string name = archive_entry_pathname(entry);
        const bool is_sheet = name == "xl/worksheets/sheet1.xml";
        const bool is_xml = name.ends_with(".xml") || name.ends_with(".rels");
        const std::size_t tail_room = is_sheet ? check.tail_bytes : 64;
        std::string head;
        std::string tail;
        std::uintmax_t size = 0;
        const void* block;
        size_t length;
        la_int64_t offset;
        while ((status = archive_read_data_block(zip.get(), &block, &length, &offset)) ==
               ARCHIVE_OK) {
            std::string_view data(static_cast<const char*>(block), length);
            size += length;
            if (head.size() < 512) head.append(data.substr(0, 512 - head.size()));
            if (!is_xml) continue;
            if (data.size() >= tail_room) {
                tail.assign(data.substr(data.size() - tail_room));
            } else {
                tail.append(data);
                if (tail.size() > 2 * tail_room) tail.erase(0, tail.size() - tail_room);
            }
        }
        if (status != ARCHIVE_EOF) {
            return "part " + name + " cannot be read back: " + archive_error_string(zip.get());
        }
        if (is_xml) {
            std::string_view text = tail;
            while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
                text.remove_suffix(1);
            }
            const std::string root = root_element(head);
            if (root.empty() || !text.ends_with("</" + root + ">")) {
                return "part " + name + " is cut short";
            }
        }
        if (is_sheet) {
            sheet_seen = true;
            std::size_t at = tail.rfind(check.last_row_tag);
            if (at == std::string::npos || (tail[at + check.last_row_tag.size()] != ' ' &&
                                            tail[at + check.last_row_tag.size()] != '>')) {
                return "the sheet lacks its last row";
            }
        }
        if (name == "xl/media/image1.png") {
            picture_seen = true;
            if (size != check.picture_size) return "the background picture is cut short";
        }
    }
    if (status != ARCHIVE_EOF) {
        return std::string("the saved file cannot be read back: ") +
               archive_error_string(zip.get());
    }
    if (!sheet_seen) return "the saved file has no sheet";
    if (check.picture_size && !picture_seen) return "the saved file lacks its background picture";
    return std::nullopt;
}

// libxlsxwriter 1.1.4 leaves the temporary file that constant-memory mode
// keeps for a sheet open when a workbook is freed without being closed; the
// library offers no call that closes it. The fix below reaches into the sheet
// and is kept to the version it was checked against: a test fails as soon as
// the library is another one, so that the fix is checked again.
#if LXW_VERSION_ID == 114
#define QUELLVAR_CLOSE_SHEET_FILE_ON_FREE 1
#endif

// A workbook being built. Dropped without workbook_close() it is freed,
// together with the temporary file the sheet keeps.
class OpenWorkbook {
  public:
    explicit OpenWorkbook(lxw_workbook* workbook) : workbook_(workbook) {}
    ~OpenWorkbook() {
        if (!workbook_) return;
#ifdef QUELLVAR_CLOSE_SHEET_FILE_ON_FREE
        if (sheet_ && sheet_->optimize_tmpfile) {
            std::fclose(sheet_->optimize_tmpfile);
            sheet_->optimize_tmpfile = nullptr;
            sheet_->file = nullptr;
        }
#endif
        lxw_workbook_free(workbook_);
    }
    OpenWorkbook(const OpenWorkbook&) = delete;
    OpenWorkbook& operator=(const OpenWorkbook&) = delete;

    lxw_workbook* get() const { return workbook_; }
    lxw_worksheet* add_sheet(const char* name) {
        return sheet_ = workbook_add_worksheet(workbook_, name);
    }
    // Packs and writes the file; the workbook is gone afterwards either way.
    lxw_error close() { return workbook_close(std::exchange(workbook_, nullptr)); }

  private:
    lxw_workbook* workbook_;
    lxw_worksheet* sheet_ = nullptr;
};

lxw_format* banner_format(lxw_workbook* workbook) {
    lxw_format* format = workbook_add_format(workbook);
    format_set_bold(format);
    format_set_font_color(format, WHITE);
    format_set_bg_color(format, BANNER_FILL);
    format_set_align(format, LXW_ALIGN_CENTER);
    format_set_align(format, LXW_ALIGN_VERTICAL_CENTER);
    format_set_font_size(format, BANNER_FONT_SIZE);
    format_set_text_wrap(format);
    return format;
}

lxw_format* header_format(lxw_workbook* workbook) {
    lxw_format* format = workbook_add_format(workbook);
    format_set_bold(format);
    format_set_font_color(format, WHITE);
    format_set_bg_color(format, HEADER_FILL);
    format_set_align(format, LXW_ALIGN_CENTER);
    format_set_align(format, LXW_ALIGN_VERTICAL_CENTER);
    format_set_border(format, LXW_BORDER_THIN);
    return format;
}

std::string cell_place(std::size_t record_index, std::size_t field_index) {
    return "\"" + std::string(CARRIER_FIELD_NAMES[field_index]) + "\" of record " +
           std::to_string(record_index + 1) + " (row " +
           std::to_string(FIRST_DATA_ROW + record_index + 1) + ")";
}

// Writes the records' rows into the sheet, returning the last row written
// (zero-based), if any. In constant-memory mode libxlsxwriter streams each
// row to its temporary file as soon as the next one begins. A value longer
// than a cell holds is cut to fit; one that libxlsxwriter refuses all the
// same leaves the cell with the mark alone: one value never keeps the
// records from their workbook. Each such cell goes into `cut`.
std::optional<lxw_row_t> write_records(lxw_worksheet* sheet,
                                       const std::vector<CarrierRecord>& data_rows,
                                       const std::filesystem::path& output_path,
                                       std::vector<CutCell>& cut) {
    static const std::string MARK_ALONE(CUT_MARK);
    std::optional<lxw_row_t> last_row;
    std::string scratch;
    std::string fitted;
    for (std::size_t r = 0; r < data_rows.size(); ++r) {
        const auto& values = data_rows[r].values;
        const auto row = static_cast<lxw_row_t>(FIRST_DATA_ROW + r);
        for (std::size_t c = 0; c < values.size(); ++c) {
            if (!values[c] || values[c]->empty()) continue;
            const std::string* value = &*values[c];
            bool was_cut = false;
            if (written_cell_length(*value) > CELL_TEXT_LIMIT) {
                fitted = *value;
                was_cut = fit_to_cell(fitted);
                value = &fitted;
            }
            const auto col = static_cast<lxw_col_t>(c);
            lxw_error error = worksheet_write_string(sheet, row, col,
                                                     workbook_cell_text(*value, scratch), nullptr);
            if (error == LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED) {
                was_cut = true;
                error = worksheet_write_string(sheet, row, col, MARK_ALONE.c_str(), nullptr);
            }
            if (error != LXW_NO_ERROR) {
                fail(output_path, cell_place(r, c) + ": " + lxw_strerror(error));
            }
            if (was_cut) cut.push_back({r, c});
            last_row = row;
        }
    }
    return last_row;
}

}  // namespace

std::string banner_text() {
    return std::string("Made by Quellvar - Go see what's new -> ") + addresses::SOCIAL_URL;
}

std::filesystem::path watermark_in(const std::filesystem::path& assets_folder) {
    return assets_folder / "watermark.png";
}

std::vector<CutCell> export_to_watermarked_xlsx(const std::vector<CarrierRecord>& data_rows,
                                                const std::filesystem::path& output_path,
                                                const std::filesystem::path& watermark_path) {
    return export_to_watermarked_xlsx(data_rows, output_path, WorkbookOptions{watermark_path, {}});
}

namespace {

// The header row, the records and the column widths; what the system
// refused while the rows went to the sheet's temporary file (errno), 0 when
// nothing.
int write_table(lxw_worksheet* sheet, lxw_format* header,
                const std::vector<CarrierRecord>& data_rows,
                const std::filesystem::path& output_path, std::vector<CutCell>& cut,
                SavedWorkbookCheck& check) {
    lxw_error error = LXW_NO_ERROR;
    for (std::size_t c = 0; c < CARRIER_FIELD_NAMES.size(); ++c) {
        const std::string name(CARRIER_FIELD_NAMES[c]);
        error = worksheet_write_string(sheet, HEADER_ROW, static_cast<lxw_col_t>(c), name.c_str(),
                                       header);
        if (error != LXW_NO_ERROR) fail(output_path, lxw_strerror(error));
    }
    // libxlsxwriter does not notice when the system refuses to write the
    // sheet's temporary file; errno keeps the reason for the message,
    // should the saved file show that rows are missing.
    errno = 0;
    const std::optional<lxw_row_t> last_row = write_records(sheet, data_rows, output_path, cut);
    const int rows_error = errno;
    check.last_row_tag = "<row r=\"" + std::to_string(last_row.value_or(HEADER_ROW) + 1) + "\"";
    if (last_row) {
        // Escaping makes one byte at most seven ("_x0001_").
        for (const auto& value : data_rows[*last_row - FIRST_DATA_ROW].values) {
            if (value) check.tail_bytes += 7 * value->size();
        }
    }
    for (const ColumnWidth& column : COLUMN_WIDTHS) {
        error = worksheet_set_column(sheet, column.first, column.last, column.width, nullptr);
        if (error != LXW_NO_ERROR) fail(output_path, lxw_strerror(error));
    }
    return rows_error;
}

// The sheet's background picture, when there is one at `watermark_path`.
void set_background(lxw_worksheet* sheet, const std::filesystem::path& watermark_path,
                    const std::filesystem::path& output_path, SavedWorkbookCheck& check) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(watermark_path, ec)) return;
    check.picture_size = std::filesystem::file_size(watermark_path, ec);
    // libxlsxwriter 1.1.4 leaks what it read of a picture it then refuses,
    // or of one set on a workbook that is dropped unsaved: one that is not a
    // PNG never reaches it, and it comes after the rows, the last step that
    // may fail before the save.
    if (!starts_like_png(watermark_path)) {
        fail(output_path, "cannot use the background picture " + quoted(watermark_path) +
                              ": it is not a PNG picture");
    }
    const lxw_error error = worksheet_set_background(sheet, lxw_path(watermark_path).c_str());
    if (error != LXW_NO_ERROR) {
        fail(output_path, "cannot use the background picture " + quoted(watermark_path) + ": " +
                              lxw_strerror(error));
    }
}

}  // namespace

std::vector<CutCell> export_to_watermarked_xlsx(const std::vector<CarrierRecord>& data_rows,
                                                const std::filesystem::path& output_path,
                                                const WorkbookOptions& options) {
    std::error_code ec;
    if (output_path.filename().empty() || std::filesystem::is_directory(output_path, ec)) {
        fail(output_path, "the path is a folder");
    }
    if (data_rows.size() > MOST_RECORDS) {
        fail(output_path, std::to_string(data_rows.size()) + " records do not fit on one sheet");
    }
    std::optional<ReplacementFile> temp;
    try {
        temp.emplace(output_path);
        // libxlsxwriter opens the file by its name.
        temp->close();
    } catch (const std::system_error& e) {
        fail(output_path, e.code().message());
    }

    // Constant-memory mode streams each row to disk once the next begins:
    // memory stays flat however many records there are, and cells hold
    // their text inline rather than in a shared-string table.
    lxw_workbook_options workbook_options{};
    workbook_options.constant_memory = LXW_TRUE;
    const std::string temp_name = lxw_path(temp->path());
    OpenWorkbook workbook(workbook_new_opt(temp_name.c_str(), &workbook_options));
    if (!workbook.get()) fail(output_path, "out of memory or no room for temporary files");
    lxw_worksheet* sheet = workbook.add_sheet(WORKSHEET_NAME);
    if (!sheet) fail(output_path, "cannot create a temporary file for the sheet");

    lxw_format* banner = banner_format(workbook.get());
    lxw_format* header = header_format(workbook.get());

    SavedWorkbookCheck check;
    std::vector<CutCell> cut;
    int rows_error = 0;
    lxw_error error = worksheet_merge_range(sheet, BANNER_FIRST_ROW, 0, BANNER_LAST_ROW,
                                            BANNER_LAST_COL, banner_text().c_str(), banner);
    if (error != LXW_NO_ERROR) fail(output_path, lxw_strerror(error));

    if (!data_rows.empty())
        rows_error = write_table(sheet, header, data_rows, output_path, cut, check);

    if (options.created) {
        lxw_doc_properties properties{};
        properties.created = *options.created;
        error = workbook_set_properties(workbook.get(), &properties);
        if (error != LXW_NO_ERROR) fail(output_path, lxw_strerror(error));
    }

    set_background(sheet, options.watermark_path, output_path, check);

    // errno tells what the system refused (a full disk, a file-size limit)
    // where libxlsxwriter only says which step failed, or nothing at all.
    errno = 0;
    error = workbook.close();
    const int close_error = errno;
    if (error != LXW_NO_ERROR) {
        std::string cause = lxw_strerror(error);
        if (close_error != 0) cause += " (" + errno_text(close_error) + ")";
        fail(output_path, cause);
    }
    if (auto fault = find_fault(temp->path(), check)) {
        const int refused = rows_error != 0 ? rows_error : close_error;
        if (refused != 0) *fault += " (" + errno_text(refused) + ")";
        fail(output_path, *fault);
    }
    try {
        temp->replace_target();
    } catch (const std::system_error& e) {
        fail(output_path, e.code().message());
    }
    return cut;
}

}  // namespace quellvar
