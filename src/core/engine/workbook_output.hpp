#pragma once

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/run_ledger.hpp"
#include "engine/run_log.hpp"

namespace quellvar {

class QuellvarAPIClient;

// Where a run's records go: the workbook after every batch and at the end,
// a fallback workbook when the run's own cannot be written, a CSV beside
// whichever workbook was written when the run keeps one, and the lead
// server's count of new records after each write.
class WorkbookOutput {
  public:
    struct Options {
        std::filesystem::path xlsx_path;
        std::optional<std::filesystem::path> watermark;  // unset: the program's own
        // Where the records go when the run's own folder takes no workbook;
        // unset: platform::recovered_files_folder() (Documents on Windows).
        std::optional<std::filesystem::path> fallback_folder;
        std::optional<nlohmann::json> user_email;  // reports go only to a signed-up user
        const QuellvarAPIClient* lead_client = nullptr;
        // Each workbook written gets a CSV of the same records beside it; one
        // that cannot be written is told and stops nothing.
        bool csv = false;
    };

    WorkbookOutput(Options options, RunLedger& ledger, RunLog& log);

    // "WRITING BATCH TO EXCEL WORKBOOK.": all records so far. A write that
    // fails keeps every record for the next one.
    void write_batch();
    enum class Final {
        NoRecords,   // nothing to write
        Written,     // the run's own workbook holds every record
        Elsewhere,   // a fallback workbook does
        NotWritten,  // no workbook could be written; the journal keeps them
    };
    // The final write of a run with records, or a fallback workbook when it
    // fails.
    Final write_final();

  private:
    std::size_t write_to(const std::filesystem::path& path);
    void write_csv(const std::vector<CarrierRecord>& records,
                   const std::filesystem::path& workbook);
    void written(const std::filesystem::path& path, std::size_t records, bool final);

    const Options options_;
    RunLedger& ledger_;
    RunLog& log_;
    std::mutex write_mutex_;  // one workbook write at a time
    // The cells the writer had to cut, by MC number and field: each is told
    // once, however often the workbook is written. Under write_mutex_.
    std::set<std::pair<std::uint64_t, std::size_t>> told_cuts_;
};

}  // namespace quellvar
