#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "site/carrier_record.hpp"
#include "site/cell_text.hpp"

// The branded workbook a run saves its carrier records in: one sheet with a
// banner, a header row and one row per record, over a faint background
// picture.
namespace quellvar {

inline constexpr const char* WORKSHEET_NAME = "FMCSA Carriers";

// The most characters (UTF-16 code units, as spreadsheet programs count them)
// one cell holds.
inline constexpr std::size_t MAX_CELL_CHARACTERS = CELL_TEXT_LIMIT;

// The rows of a sheet, and the first (zero-based) that holds a record: the
// banner takes the first two, then come an empty row and the header row.
inline constexpr std::size_t SHEET_ROWS = 1048576;
inline constexpr std::size_t FIRST_RECORD_ROW = 4;
// The most records a workbook holds: its one sheet's rows below the header.
inline constexpr std::size_t MOST_RECORDS = SHEET_ROWS - FIRST_RECORD_ROW;

// "Made by Quellvar - Go see what's new -> " and the maker's social-media page.
std::string banner_text();

// Any failure to build or save a workbook; the message names the file and
// the cause.
class WorkbookError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The sheet's background picture in the program's assets folder (or in
// another folder laid out like it).
std::filesystem::path watermark_in(const std::filesystem::path& assets_folder);

struct WorkbookOptions {
    // The sheet's background picture (PNG); the sheet has none when there is
    // no file at this path.
    std::filesystem::path watermark_path;
    // The creation time stored in the document, the current time when unset.
    // With it fixed, equal input gives a byte-for-byte equal file.
    std::optional<std::time_t> created;
};

// A cell that could not hold its value whole: it holds what fitted, ending
// with CUT_MARK. Zero-based, as in the records given to the writer.
struct CutCell {
    std::size_t record;
    std::size_t field;

    friend bool operator==(const CutCell&, const CutCell&) = default;
};

// Writes every record to a new workbook at `output_path`, replacing any file
// there whole: the banner in A1:J2, the field names in row 4, one row per
// record from row 5 with every value as text (absent and empty values leave
// no cell), and the background picture when its file exists. A value longer
// than a cell holds is cut to fit rather than fail the workbook; the cells
// cut are returned. The file is saved beside the target, read back, flushed
// to disk and only then renamed over the target, so a failed save leaves an
// earlier workbook as it was. Throws WorkbookError.
// The program's own picture is watermark_in(assets_dir()).
std::vector<CutCell> export_to_watermarked_xlsx(const std::vector<CarrierRecord>& data_rows,
                                                const std::filesystem::path& output_path,
                                                const std::filesystem::path& watermark_path);

std::vector<CutCell> export_to_watermarked_xlsx(const std::vector<CarrierRecord>& data_rows,
                                                const std::filesystem::path& output_path,
                                                const WorkbookOptions& options);

}  // namespace quellvar
