#include "engine/run_ledger.hpp"

#include <algorithm>
#include <utility>

#include "files/csv_writer.hpp"
#include "files/workbook_path.hpp"
#include "platform/path_text.hpp"
#include "version.hpp"

namespace quellvar {

namespace {

// The workbook a run writes, as the file system finds it: "out", "out/" and
// the absolute path are one folder; "leads" and "leads.xlsx" one file.
std::filesystem::path resolved_workbook(const RunIdentity& run) {
    const auto path = std::filesystem::absolute(workbook_path(run.folder_path, run.filename));
    std::error_code ec;
    // The weak form accepts a path whose last parts do not exist yet, as before the first workbook
    // is written. If the file system fails, the path is only tidied as text.
    const auto resolved = std::filesystem::weakly_canonical(path, ec);
    return ec ? path.lexically_normal() : resolved;
}

// Two runs are the same run when they walk the same range into the same
// workbook, however its folder and name were typed.
bool same_run(const RunIdentity& a, const RunIdentity& b) {
    // The numbers are compared first, so paths are resolved only when the ranges match.
    return a.start_mc == b.start_mc && a.count == b.count &&
           resolved_workbook(a) == resolved_workbook(b);
}

}  // namespace

std::optional<std::size_t> walked_of_unfinished_run(const RunIdentity& run) {
    const auto journal = RunJournal::path_for(workbook_path(run.folder_path, run.filename));
    const auto glance = RunJournal::glance(journal);
    if (!glance || !same_run(glance->run, run)) return std::nullopt;
    return glance->walked;
}

RunLedger::RunLedger(RunIdentity run, std::filesystem::path xlsx_path, std::size_t batch_size,
                     bool csv)
    : run_(std::move(run)),
      xlsx_path_(std::move(xlsx_path)),
      csv_asked_(csv),
      batch_size_(std::max<std::size_t>(1, batch_size)) {}

RunLedger::~RunLedger() = default;

bool RunLedger::open(bool fresh, const LineSink& log) {
    const auto path = RunJournal::path_for(xlsx_path_);
    const std::string name = platform::path_text(path.filename());
    try {
        try {
            open_or_resume(fresh, log);
        } catch (const JournalDamaged& e) {
            // Every kind of damage takes one road: the file is kept, bytes
            // and all, under a name of its own, and the run begins afresh.
            journal_.reset();
            data_.clear();
            walked_before_.clear();
            last_reported_ = 0;
            const auto aside = free_name_beside(path.parent_path(), path.filename(), DAMAGED_WORD);
            RunJournal::move(path, aside);
            log("The run journal " + name + " could not be read (" + e.what() + "); moved it to " +
                platform::path_text(aside.filename()) + ", and the run begins afresh.");
            journal_ = std::make_unique<RunJournal>(path);
            keep_what_is_there(false, log);
            journal_->begin(run_, PROGRAM_VERSION);
        }
        // A run that began with a CSV keeps writing it when resumed, so that
        // the CSV beside the workbook never holds fewer records than it.
        keeps_csv_ = csv_asked_ || journal_->keeps_csv();
        if (keeps_csv_ && !journal_->keeps_csv()) journal_->set_keeps_csv();
        return true;
    } catch (const JournalBusy&) {
        log("Error: Another run is using " + name);
    } catch (const std::exception& e) {
        log("Error: Cannot keep the run journal " + name + ": " + e.what());
    }
    journal_.reset();
    return false;
}

void RunLedger::open_or_resume(bool fresh, const LineSink& log) {
    journal_ = std::make_unique<RunJournal>(RunJournal::path_for(xlsx_path_));
    const auto held = journal_->identity();
    if (held && same_run(*held, run_) && !fresh) {
        resume(log);
        return;
    }
    // Reached with `fresh` as well, so even this run's own journal is moved aside and not
    // overwritten.
    keep_what_is_there(held.has_value(), log);
    journal_->begin(run_, PROGRAM_VERSION);
}

void RunLedger::resume(const LineSink& log) {
    for (auto& [mc, record] : journal_->records()) {
        // A journal is outside input too: what it holds must fit the cells.
        fit_to_cells(record);
        data_.emplace(mc, std::move(record));
    }
    walked_before_ = journal_->final_numbers(run_.start_mc, run_.count);
    // Never more than the records at hand: with 120 reported but 100 kept, this is 100, and a
    // later claim_report(110) gives 10.
    last_reported_ = std::min(journal_->reported(), data_.size());
    log("Resuming " + platform::path_text(xlsx_path_.filename()) + ": " +
        std::to_string(walked_before_.size()) + " of " + std::to_string(run_.count) +
        " MC numbers already walked, " + std::to_string(data_.size()) + " records kept.");
}

// A new run never destroys a workbook or CSV it did not write, nor the
// journal of another run: they move to free names beside them, one number
// for all three.
void RunLedger::keep_what_is_there(bool journal_holds_a_run, const LineSink& log) {
    std::error_code ec;
    const bool workbook_there = std::filesystem::is_regular_file(xlsx_path_, ec);
    const auto csv = csv_path_for(xlsx_path_);
    const bool csv_there = std::filesystem::is_regular_file(csv, ec);
    if (!workbook_there && !csv_there && !journal_holds_a_run) return;
    const auto folder = xlsx_path_.parent_path();
    auto previous = free_name_beside(folder, xlsx_path_.filename(), PREVIOUS_WORD, true);
    if (workbook_there) {
        // A name that was free a moment ago may be taken by now: nothing is
        // ever renamed over.
        for (int tries = 1;; ++tries) {
            try {
                rename_no_replace(xlsx_path_, previous);
                break;
            } catch (const std::filesystem::filesystem_error& e) {
                if (e.code() != std::errc::file_exists || tries == 3) throw;
                previous = free_name_beside(folder, xlsx_path_.filename(), PREVIOUS_WORD, true);
            }
        }
        log("Kept the earlier " + platform::path_text(xlsx_path_.filename()) + " as " +
            platform::path_text(previous.filename()) + ".");
    }
    if (csv_there) {
        auto target = csv_path_for(previous);
        try {
            rename_no_replace(csv, target);
        } catch (const std::filesystem::filesystem_error& e) {
            // Taken since the free name was found: the CSV takes the next
            // free name of its own.
            if (e.code() != std::errc::file_exists) throw;
            target = free_name_beside(folder, csv.filename(), PREVIOUS_WORD);
            rename_no_replace(csv, target);
        }
        log("Kept the earlier " + platform::path_text(csv.filename()) + " as " +
            platform::path_text(target.filename()) + ".");
    }
    if (journal_holds_a_run) {
        const auto path = journal_->path();
        journal_.reset();
        const auto target = RunJournal::path_for(previous);
        RunJournal::move(path, target);
        log("Kept the unfinished run's journal as " + platform::path_text(target.filename()) + ".");
        journal_ = std::make_unique<RunJournal>(path);
    }
}

// Called with the mutex held. An exception becomes a line and false here, so it is up to the
// caller to end the run.
bool RunLedger::journal(std::uint64_t mc, NumberEnd outcome, const CarrierRecord* record,
                        const LineSink& log) {
    try {
        journal_->store(mc, outcome, record);
        return true;
    } catch (const std::exception& e) {
        log("Fatal error: could not write the run journal (" + std::string(e.what()) +
            "). Ending the run.");
        return false;
    }
}

bool RunLedger::store_record(std::uint64_t mc, CarrierRecord record, const LineSink& log) {
    // `log` is called under this lock, here and in store_ending(), so it must not call back into
    // the ledger: the mutex is not recursive.
    std::lock_guard lock(mutex_);
    for (std::string_view field : fit_to_cells(record)) {
        log("MC Number " + std::to_string(mc) + ": " + std::string(field) +
            " is longer than a cell holds; the rest was skipped.");
    }
    // Journaled after the cut, so disk and memory hold the same text, and before the move below
    // empties the record.
    const bool journaled = journal(mc, NumberEnd::Record, &record, log);
    data_.emplace(mc, std::move(record));
    ++counts_.records;
    // Once due, it stays due until taken. Resumed records count too: with 40 resumed and a batch
    // size of 25, the first batch falls due after 10 new ones.
    batch_due_ = batch_due_ || data_.size() % batch_size_ == 0;
    return journaled;
}

bool RunLedger::store_ending(std::uint64_t mc, NumberEnd ending, const LineSink& log) {
    std::lock_guard lock(mutex_);
    switch (ending) {
        case NumberEnd::Skipped:
            ++counts_.without_data;
            break;
        case NumberEnd::Failed:
            ++counts_.failed;
            break;
        case NumberEnd::Stopped:
            // Walked again later, like a number the site did not answer:
            // neither failed nor walked.
            cut_by_stop_ = true;
            break;
        // Neither adds to a count here: store_record() counts records, and an unanswered number
        // stays unwalked, which keeps whole() false.
        case NumberEnd::Record:
        case NumberEnd::SiteDidNotAnswer:
            break;
    }
    return journal(mc, ending, nullptr, log);
}

void RunLedger::count_restart() {
    std::lock_guard lock(mutex_);
    ++counts_.restarts;
}

RunCounts RunLedger::counts() const {
    std::lock_guard lock(mutex_);
    RunCounts counts = counts_;
    // With 40 walked before, 30 of them records, and now 5 records, 3 without data and 2 failed,
    // walked is 50 and records is 35.
    counts.walked = walked_before_.size() + counts_.records + counts_.without_data + counts_.failed;
    counts.records = data_.size();
    return counts;
}

std::size_t RunLedger::records() const {
    std::lock_guard lock(mutex_);
    return data_.size();
}

bool RunLedger::whole() const {
    std::lock_guard lock(mutex_);
    return walked_before_.size() + counts_.records + counts_.without_data + counts_.failed ==
               run_.count &&
           !cut_by_stop_;
}

std::vector<CarrierRecord> RunLedger::rows(std::vector<std::uint64_t>* mc_numbers) const {
    std::lock_guard lock(mutex_);
    // Copies, so that the caller can write a workbook without holding up the workers.
    std::vector<CarrierRecord> rows;
    rows.reserve(data_.size());
    if (mc_numbers) mc_numbers->clear();
    for (const auto& [mc, record] : data_) {
        rows.push_back(record);
        if (mc_numbers) mc_numbers->push_back(mc);
    }
    return rows;
}

bool RunLedger::take_batch_due() {
    std::lock_guard lock(mutex_);
    // Read and cleared in one step under the lock, so one of several asking workers gets the
    // batch.
    return std::exchange(batch_due_, false);
}

std::size_t RunLedger::claim_report(std::size_t written) {
    std::lock_guard lock(mutex_);
    // After 50 reported, a claim of 75 gives 25, and a late claim of 60 gives 0. If the note
    // fails, the mark stays put and the next claim covers the same records.
    if (written <= last_reported_) return 0;
    const std::size_t fresh = written - last_reported_;
    if (journal_) {
        try {
            journal_->set_reported(written);
        } catch (const std::exception&) {
            return 0;
        }
    }
    last_reported_ = written;
    return fresh;
}

void RunLedger::finish() {
    std::lock_guard lock(mutex_);
    if (!journal_) return;
    journal_->remove();
    journal_.reset();
}

}  // namespace quellvar
