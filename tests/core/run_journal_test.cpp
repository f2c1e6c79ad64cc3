/*
 * Exercises RunJournal as a store that outlives its process: one object begins a run and stores an
 * outcome per MC number, and a later object on the same path must read them back. A begun journal
 * ties its numbers to one RunIdentity, and beginning another run empties it. The remaining tests
 * cover a killed writer, a second process at the same journal, files that are no journal of ours,
 * and a folder that takes no writes. Forked children report back only through their exit status.
 */
#include "files/run_journal.hpp"

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <limits>

#include <gtest/gtest.h>

#include "read_only_folder.hpp"
#include "temp_dir.hpp"

namespace quellvar {
namespace {

// The same number gives the same record each time, so a test can rebuild what it stored and
// compare. The dash, quotes and ampersand would show any fault in escaping.
CarrierRecord record_for(std::uint64_t mc) {
    CarrierRecord record;
    record["MC Number"] = "MC " + std::to_string(mc);
    record["Legal Name"] = "CARRIER " + std::to_string(mc) + " \xE2\x80\x94 \"quoted\" & more";
    return record;  // "State" and the rest absent
}

#ifndef _WIN32
// Runs `child` in a forked process and returns its exit status.
template <class Child>
int in_child(Child child) {
    const pid_t pid = ::fork();
    // _exit skips the destructors and exit handlers of the copied process, so the child neither
    // flushes the parent's buffered output nor goes on with the remaining tests.
    if (pid == 0) ::_exit(child());
    int status = 0;
    ::waitpid(pid, &status, 0);
    // This is the raw value from waitpid; callers take it apart with WIFEXITED, WEXITSTATUS or
    // WIFSIGNALED.
    return status;
}
#endif

TEST(RunJournal, KeepsARunAcrossReopening) {
    testing::TempDir dir;
    const auto path = RunJournal::path_for(dir / "leads.xlsx");
    EXPECT_EQ(path, dir / "leads.xlsx.journal");
    // Six numbers from the maximum less 5 end exactly on the largest 64-bit value. All lie above
    // the signed 64-bit range, where a signed reading would turn them negative.
    const RunIdentity run{std::numeric_limits<std::uint64_t>::max() - 5, 6, dir.path().string(),
                          "leads"};
    const std::uint64_t big = run.start_mc + 4;
    {
        RunJournal journal(path);
        EXPECT_EQ(journal.identity(), std::nullopt);
        journal.begin(run, "1.0");
        const CarrierRecord a = record_for(run.start_mc), b = record_for(big);
        // The larger number goes in first, so the order checked after reopening cannot come from
        // the order of storing.
        journal.store(big, NumberOutcome::Record, &b);
        journal.store(run.start_mc, NumberOutcome::Record, &a);
        journal.store(run.start_mc + 1, NumberOutcome::Skipped);
        journal.store(run.start_mc + 2, NumberOutcome::Failed);
        journal.store(run.start_mc + 3, NumberOutcome::SiteDidNotAnswer);
        journal.store(run.start_mc + 5, NumberOutcome::Stopped);
        journal.set_reported(1);
    }
    RunJournal journal(path);
    EXPECT_EQ(journal.identity(), run);
    // The two records and the skipped number are final; the failed, unanswered and stopped ones
    // are not, and a resumed run walks them again.
    EXPECT_EQ(journal.final_count(), 3u);
    EXPECT_TRUE(journal.has_final(run.start_mc + 1));
    EXPECT_FALSE(journal.has_final(run.start_mc + 2)) << "a fatal line is walked again";
    EXPECT_FALSE(journal.has_final(run.start_mc + 3));
    EXPECT_FALSE(journal.has_final(run.start_mc + 5));
    const auto records = journal.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records.begin()->first, run.start_mc) << "in MC order, all 64 bits";
    EXPECT_EQ(records.begin()->second, record_for(run.start_mc));
    EXPECT_EQ(records.rbegin()->second, record_for(big));
    EXPECT_EQ(journal.reported(), 1u);

    // A walk again replaces the earlier outcome; a new run forgets the old.
    journal.store(run.start_mc + 2, NumberOutcome::Skipped);
    // The failed number now counts as skipped, which takes the final count from 3 to 4.
    EXPECT_EQ(journal.final_count(), 4u);
    const RunIdentity other{1, 2, dir.path().string(), "leads"};
    journal.begin(other, "1.0");
    EXPECT_EQ(journal.identity(), other);
    EXPECT_EQ(journal.final_count(), 0u);
    EXPECT_EQ(journal.reported(), 0u);

    journal.remove();
    // An empty folder shows that no side file of the journal stays behind either.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

#ifndef _WIN32
// The next two tests need a second process that shares the test's state,
// which only fork() gives. On Windows the killed road is the Windows check's
// walk that is killed under Wine and resumed.
TEST(RunJournal, AKilledProgramLosesNothingCommitted) {
    testing::TempDir dir;
    const auto path = dir / "leads.xlsx.journal";
    const int status = in_child([&] {
        RunJournal journal(path);
        journal.begin({100, 10, dir.path().string(), "leads"}, "1.0");
        // Stores the seven numbers 100 to 106. SIGKILL lets no destructor run, so each store must
        // already be committed when it returns. What the kernel holds survives the kill, so this
        // says nothing about a power cut.
        for (std::uint64_t mc = 100; mc < 107; ++mc) {
            const CarrierRecord record = record_for(mc);
            journal.store(mc, NumberOutcome::Record, &record);
        }
        ::kill(::getpid(), SIGKILL);
        // Not reached; it gives the lambda the int result that in_child passes to _exit.
        return 0;
    });
    ASSERT_TRUE(WIFSIGNALED(status));
    RunJournal journal(path);
    EXPECT_EQ(journal.final_count(), 7u);
    EXPECT_EQ(journal.records().size(), 7u);
}

TEST(RunJournal, ASecondRunOnTheSameJournalIsRefused) {
    testing::TempDir dir;
    const auto path = dir / "leads.xlsx.journal";
    // Opened before the fork and kept open, so the child meets a journal in use.
    RunJournal journal(path);
    journal.begin({1, 3, dir.path().string(), "leads"}, "1.0");
    const int status = in_child([&] {
        // An exception cannot cross to the parent, so each result becomes an exit code: 3 for
        // busy, 4 for another exception, 5 for a journal that opened.
        try {
            RunJournal second(path);
        } catch (const JournalBusy&) {
            return 3;
        } catch (...) {
            return 4;
        }
        return 5;
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_EQ(journal.identity()->count, 3u) << "the first run's journal is untouched";
}
#endif

TEST(RunJournal, SomethingElseUnderItsNameIsCalledDamaged) {
    testing::TempDir dir;
    // A real journal with a few pages, to cut short.
    {
        // Closed at the end of this block, before its file is measured and copied.
        RunJournal full(dir / "full.journal");
        full.begin({1, 400, dir.path().string(), "leads"}, "1.0");
        for (std::uint64_t mc = 1; mc <= 400; ++mc) {
            const CarrierRecord record = record_for(mc);
            full.store(mc, NumberOutcome::Record, &record);
        }
    }
    const auto full_size = std::filesystem::file_size(dir / "full.journal");
    std::filesystem::copy_file(dir / "full.journal", dir / "cut.journal");
    std::filesystem::resize_file(dir / "cut.journal", full_size / 2);
    dir.write("text.journal", "leads, but as plain text\n");
    // Another program's database: ours with its schema mark changed.
    std::filesystem::copy_file(dir / "full.journal", dir / "foreign.journal");
    {
        std::ifstream in(dir / "foreign.journal", std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        const std::string mark = "quellvar run journal 1";
        const auto at = bytes.find(mark);
        ASSERT_NE(at, std::string::npos);
        // Both texts are 22 bytes long, so nothing in the file shifts and it remains a well-formed
        // database with only its mark changed.
        bytes.replace(at, mark.size(), "another program's data");
        // The temporary stream closes at the end of this statement, so the bytes are on file
        // before the loop opens it.
        std::ofstream(dir / "foreign.journal", std::ios::binary | std::ios::trunc) << bytes;
    }
    for (const char* name : {"cut.journal", "text.journal", "foreign.journal"}) {
        SCOPED_TRACE(name);
        // Taken before opening, to show that a refused file keeps its size.
        const auto before = std::filesystem::file_size(dir / name);
        EXPECT_THROW(RunJournal journal(dir / name), JournalDamaged);
        EXPECT_EQ(std::filesystem::file_size(dir / name), before) << "never changed";
    }
    // Moving does not depend on the content: the plain text that could not be opened can still be
    // set aside.
    RunJournal::move(dir / "text.journal", dir / "text (damaged).journal");
    EXPECT_TRUE(std::filesystem::exists(dir / "text (damaged).journal"));
}

TEST(RunJournal, AFolderThatTakesNoFileIsAnError) {
    testing::ReadOnlyFolder read_only;
    if (!read_only.available()) GTEST_SKIP() << "no right to mount a read-only folder here";
    // The constructor itself must throw, so the fault is known before any run begins.
    EXPECT_THROW(RunJournal journal(read_only.path() / "leads.xlsx.journal"), JournalError);
}

}  // namespace
}  // namespace quellvar
