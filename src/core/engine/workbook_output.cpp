#include "engine/workbook_output.hpp"

#include <cstdlib>
#include <vector>

#include "files/csv_writer.hpp"
#include "files/workbook_path.hpp"
#include "files/workbook_writer.hpp"
#include "net/api_client.hpp"
#include "platform/known_folders.hpp"
#include "platform/path_text.hpp"
#include "settings/app_paths.hpp"
#include "settings/settings.hpp"

namespace quellvar {

WorkbookOutput::WorkbookOutput(Options options, RunLedger& ledger, RunLog& log)
    : options_(std::move(options)), ledger_(ledger), log_(log) {}

std::size_t WorkbookOutput::write_to(const std::filesystem::path& path) {
    std::lock_guard lock(write_mutex_);
    std::vector<std::uint64_t> mc_numbers;
    const std::vector<CarrierRecord> records = ledger_.rows(&mc_numbers);
    const std::vector<CutCell> cut =
        options_.watermark ? export_to_watermarked_xlsx(records, path, *options_.watermark)
                           : export_to_watermarked_xlsx(records, path, watermark_in(assets_dir()));
    // The ledger fits every record to the cells as it takes it; a cell the
    // writer still had to cut is told all the same.
    for (const CutCell& cell : cut) {
        const std::uint64_t mc = mc_numbers[cell.record];
        if (!told_cuts_.emplace(mc, cell.field).second) continue;
        log_.line("MC Number " + std::to_string(mc) + ": " +
                  std::string(CARRIER_FIELD_NAMES[cell.field]) + " was cut to fit its cell.");
    }
    if (options_.csv) write_csv(records, path);
    return records.size();
}

// The CSV follows the workbook that was just written, from the same records:
// the two always hold the same carriers.
void WorkbookOutput::write_csv(const std::vector<CarrierRecord>& records,
                               const std::filesystem::path& workbook) {
    try {
        export_to_csv(records, csv_path_for(workbook));
    } catch (const std::exception& e) {
        log_.line(std::string("CSV write skipped: ") + e.what() +
                  ". The workbook has every record.");
    }
}

// Tells the front end, then the lead server of the records new to it.
void WorkbookOutput::written(const std::filesystem::path& path, std::size_t records, bool final) {
    log_.event(WorkbookWritten{path, records, final});
    if (!options_.user_email || !counts_as_true(*options_.user_email)) return;
    // Nothing is sent when no record in this write is new to the server.
    const std::size_t fresh = ledger_.claim_report(records);
    if (fresh == 0) return;
    const QuellvarAPIClient& client = options_.lead_client ? *options_.lead_client : api_client;
    client.report_progress(*options_.user_email, static_cast<std::int64_t>(fresh));
}

void WorkbookOutput::write_batch() {
    log_.line("WRITING BATCH TO EXCEL WORKBOOK.");
    // Holds the number of rows written, which is what written() needs; the ledger may have grown
    // since.
    std::size_t records = 0;
    try {
        records = write_to(options_.xlsx_path);
    } catch (const std::exception& e) {
        log_.line(std::string("Workbook write skipped: ") + e.what() +
                  ". The records are kept; trying again at the next write.");
        return;
    }
    written(options_.xlsx_path, records, false);
}

WorkbookOutput::Final WorkbookOutput::write_final() {
    const std::size_t count = ledger_.records();
    if (count == 0) return Final::NoRecords;
    log_.line("FINAL WRITE TO EXCEL WORKBOOK. TOTAL " + std::to_string(count) + " ENTRIES.");
    std::string cause;
    try {
        const std::size_t records = write_to(options_.xlsx_path);
        written(options_.xlsx_path, records, true);
        return Final::Written;
    } catch (const std::exception& e) {
        cause = e.what();
        log_.line("Final workbook write failed: " + cause + ". Saving the records elsewhere.");
    }
    std::vector<std::filesystem::path> folders = {options_.xlsx_path.parent_path()};
    if (options_.fallback_folder) {
        folders.push_back(*options_.fallback_folder);
    } else if (const auto recovered = platform::recovered_files_folder()) {
        folders.push_back(*recovered);
    }
    for (const auto& folder : folders) {
        try {
            const auto path =
                free_name_beside(folder, options_.xlsx_path.filename(), RECOVERED_WORD, true);
            const std::size_t records = write_to(path);
            log_.line("Records saved to " + platform::path_text(path) + ".");
            written(path, records, true);
            return Final::Elsewhere;
        } catch (const std::exception& e) {
            cause = e.what();
        }
    }
    log_.line("Fatal error: no workbook could be written (" + cause + "); the " +
              std::to_string(count) + " records are kept in the run journal " +
              platform::path_text(RunJournal::path_for(options_.xlsx_path).filename()) +
              ": start the same run again to write them.");
    return Final::NotWritten;
}

}  // namespace quellvar
