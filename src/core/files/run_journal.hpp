#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "site/carrier_record.hpp"
#include "site/number_end.hpp"

struct sqlite3;

namespace quellvar {

// What makes two runs the same run: the range and where its workbook goes.
struct RunIdentity {
    std::uint64_t start_mc = 0;
    std::uint64_t count = 0;
    std::string folder_path;
    std::string filename;

    friend bool operator==(const RunIdentity&, const RunIdentity&) = default;
};

// How one MC number ended, under the name the journal's callers know it by.
using NumberOutcome = NumberEnd;

// The journal could not be used; what() says why.
class JournalError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};
// Another run holds the journal.
class JournalBusy : public JournalError {
  public:
    using JournalError::JournalError;
};
// The file is not a journal of ours: not a database, another schema, or cut
// short.
class JournalDamaged : public JournalError {
  public:
    using JournalError::JournalError;
};

// The record of an unfinished run, kept beside its workbook in an SQLite
// database so that a run killed at any moment loses at most the MC number in
// flight: the run's inputs, each MC number's outcome (with the record), and
// how many records were reported to the lead server. Every change is one
// transaction, committed with a full sync before the call returns. The file
// stays locked for as long as the object lives, so a second run on the same
// journal is refused. Uses the rollback journal, which works on network
// shares where write-ahead logging does not.
class RunJournal {
  public:
    // "leads.xlsx" -> "leads.xlsx.journal".
    static std::filesystem::path path_for(const std::filesystem::path& workbook);

    // Opens the journal at `path`, creating it when missing. Throws
    // JournalBusy, JournalDamaged or JournalError.
    explicit RunJournal(const std::filesystem::path& path);
    ~RunJournal();
    RunJournal(const RunJournal&) = delete;
    RunJournal& operator=(const RunJournal&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // The run it holds, if any.
    std::optional<RunIdentity> identity() const;
    // Forgets everything and starts the journal of a new run.
    void begin(const RunIdentity& run, const std::string& program_version);

    // Stores how an MC number ended, replacing an earlier outcome.
    void store(std::uint64_t mc, NumberOutcome outcome, const CarrierRecord* record = nullptr);
    // The MC numbers with a final outcome.
    std::size_t final_count() const;
    bool has_final(std::uint64_t mc) const;
    // The MC numbers from start_mc on, `count` of them, with a final
    // outcome: read from what the journal holds, however large the range.
    std::set<std::uint64_t> final_numbers(std::uint64_t start_mc, std::uint64_t count) const;
    // The records, by MC number.
    std::map<std::uint64_t, CarrierRecord> records() const;

    // Records reported to the lead server so far. Set before a report is
    // sent: a crash can lose a report, never send one twice.
    std::size_t reported() const;
    void set_reported(std::size_t count);

    // Whether the run writes a CSV beside its workbook, as it began or was
    // resumed asking for; a resumed run goes on writing it.
    bool keeps_csv() const;
    void set_keeps_csv();

    // Closes the journal and deletes it (with its rollback file).
    void remove();

    // What the journal at `path` holds, read without a lock and without
    // touching it, so that a run using it is never held up: the run and how
    // many of its MC numbers were walked to the end. Nothing when there is
    // no journal of ours there (a link, a FIFO, another file) or it cannot be
    // read right now. A glance for the user; a run reads its journal anew.
    struct Glance {
        RunIdentity run;
        std::size_t walked = 0;
    };
    static std::optional<Glance> glance(const std::filesystem::path& path);

    // The files SQLite may keep beside the journal at `journal`.
    static std::vector<std::filesystem::path> side_files(const std::filesystem::path& journal);

    // Moves a journal, and the files SQLite keeps beside it, to `target`; it
    // must be closed.
    static void move(const std::filesystem::path& from, const std::filesystem::path& target);

  private:
    void execute(const char* sql);
    void close() noexcept;

    std::filesystem::path path_;
    sqlite3* db_ = nullptr;
};

}  // namespace quellvar
