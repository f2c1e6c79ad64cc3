#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/engine_options.hpp"
#include "engine/run_events.hpp"
#include "files/run_journal.hpp"
#include "site/carrier_record.hpp"

namespace quellvar {

// Whether `run` is an unfinished run that the same inputs would resume: its
// journal is beside its workbook and holds this run (however its folder and
// name were typed). How many of its MC numbers were walked, else nothing.
// Takes no lock on the journal.
std::optional<std::size_t> walked_of_unfinished_run(const RunIdentity& run);

// Takes one line of the run's log.
using LineSink = std::function<void(const std::string& line)>;

// What a run has gathered and how each of its MC numbers ended: the records
// in MC order, the counts, and the journal that keeps both across a killed
// or stopped run. Safe to use from every worker at once.
class RunLedger {
  public:
    // A batch write falls due after every `batch_size` records. `csv`: the
    // run is asked to write a CSV beside its workbook.
    RunLedger(RunIdentity run, std::filesystem::path xlsx_path, std::size_t batch_size = BATCH_SIZE,
              bool csv = false);
    ~RunLedger();

    // Opens the run's journal: resumes the run it holds when that is this
    // run (unless `fresh`), else starts afresh, keeping whatever workbook,
    // CSV and journal were there under names of their own. Tells what it did
    // through `log`; false (after an "Error: ..." line) when no journal can
    // be kept.
    bool open(bool fresh, const LineSink& log);

    // Whether the run writes a CSV beside its workbook: asked for now, or by
    // the run this one resumes (its journal says so). Fixed once open() has
    // returned true.
    bool keeps_csv() const { return keeps_csv_; }

    // The MC numbers that an earlier run of this range walked to the end.
    const std::set<std::uint64_t>& walked_before() const { return walked_before_; }

    // Keeps a record: cut to fit the workbook's cells (each cut told through
    // `log`) and journaled. False (after a line) when the journal could not
    // take it; the record is kept all the same.
    bool store_record(std::uint64_t mc, CarrierRecord record, const LineSink& log);
    // Keeps an ending without a record (skipped, failed, cut by a stop, the
    // site gone); false (after a line) when the journal could not take it.
    bool store_ending(std::uint64_t mc, NumberEnd ending, const LineSink& log);
    void count_restart();

    RunCounts counts() const;
    std::size_t records() const;
    // Every MC number of the range has an outcome, and no hard stop cut one
    // short.
    bool whole() const;
    // The records in MC order; their MC numbers, in the same order, into
    // `mc_numbers` when given.
    std::vector<CarrierRecord> rows(std::vector<std::uint64_t>* mc_numbers = nullptr) const;

    // True once after the records reached a multiple of the batch size.
    bool take_batch_due();
    // How many of `written` records are new to the lead server; noted in the
    // journal before they are sent, so that a crash may lose a report but
    // never send one twice. 0 when none are new or the note failed.
    std::size_t claim_report(std::size_t written);

    // The workbook holds everything: the journal goes.
    void finish();

  private:
    bool journal(std::uint64_t mc, NumberEnd outcome, const CarrierRecord* record,
                 const LineSink& log);
    void open_or_resume(bool fresh, const LineSink& log);
    void resume(const LineSink& log);
    void keep_what_is_there(bool journal_holds_a_run, const LineSink& log);

    const RunIdentity run_;
    const std::filesystem::path xlsx_path_;
    const bool csv_asked_;
    bool keeps_csv_ = false;                 // fixed once open() has returned
    std::set<std::uint64_t> walked_before_;  // fixed once open() has returned

    mutable std::mutex mutex_;
    std::unique_ptr<RunJournal> journal_;
    std::map<std::uint64_t, CarrierRecord> data_;
    std::size_t last_reported_ = 0;
    RunCounts counts_;  // records: gathered by this run; `walked` is filled in by counts()
    bool cut_by_stop_ = false;
    bool batch_due_ = false;
    std::size_t batch_size_;
};

}  // namespace quellvar
