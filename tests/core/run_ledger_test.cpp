// How a run opens its journal: resuming, starting afresh, and every kind of
// damaged or hostile file at the journal's place.
#include "engine/run_ledger.hpp"

#include <sqlite3.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "csv_reader.hpp"
#include "engine/run_log.hpp"
#include "engine/workbook_output.hpp"
#include "files/workbook_path.hpp"
#include "read_only_folder.hpp"
#include "site/cell_text.hpp"
#include "temp_dir.hpp"
#include "xlsx_reader.hpp"

namespace quellvar {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string bytes_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Runs SQL on a database file as another program would.
void run_sql(const fs::path& path, const std::string& sql) {
    sqlite3* db = nullptr;
    const std::u8string name = path.u8string();  // SQLite takes UTF-8 everywhere
    ASSERT_EQ(sqlite3_open(reinterpret_cast<const char*>(name.c_str()), &db), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    const std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << message;
}

class RunLedgerTest : public ::testing::Test {
  protected:
    testing::TempDir dir;
    std::vector<std::string> lines;
    LineSink log = [this](const std::string& line) { lines.push_back(line); };

    RunIdentity run(std::uint64_t start = 10, std::uint64_t count = 5) const {
        return {start, count, dir.path().string(), "leads"};
    }
    fs::path workbook() const { return dir / "leads.xlsx"; }
    fs::path journal() const { return RunJournal::path_for(workbook()); }

    // A journal of `identity` that walked `walked` to a record each.
    void leave_journal(const RunIdentity& identity, const std::vector<std::uint64_t>& walked) {
        RunJournal held(journal());
        held.begin(identity, "1.0");
        for (std::uint64_t mc : walked) {
            CarrierRecord record;
            record["MC Number"] = "MC " + std::to_string(mc);
            held.store(mc, NumberOutcome::Record, &record);
        }
    }
};

TEST_F(RunLedgerTest, EveryKindOfDamageIsSetAsideWithItsBytesAndTheRunBeginsAfresh) {
    struct Case {
        const char* name;
        std::function<void()> make;
        // A fresh start reads no record: a journal whose inputs read well
        // is kept as an earlier run's instead.
        bool damaged_when_fresh = true;
    };
    const std::vector<Case> cases = {
        {"not a database", [this] { dir.write("leads.xlsx.journal", "leads, but as plain text"); }},
        {"run inputs that cannot be read",
         [this] {
             leave_journal(run(), {10, 11});
             run_sql(journal(), "UPDATE meta SET value = 'many' WHERE key = 'count'");
         }},
        {"a record that cannot be read",
         [this] {
             leave_journal(run(), {10, 11});
             run_sql(journal(), "UPDATE numbers SET record = '[1, 2' WHERE mc = 11");
         },
         false},
        {"another program's database in WAL mode",
         [this] {
             run_sql(journal(),
                     "PRAGMA journal_mode=WAL; CREATE TABLE notes(text TEXT);"
                     "INSERT INTO notes VALUES('mine'); PRAGMA wal_checkpoint(TRUNCATE);");
         }},
    };
    for (const auto& c : cases) {
        for (const bool fresh : {false, true}) {
            if (fresh && !c.damaged_when_fresh) continue;
            SCOPED_TRACE(std::string(c.name) + (fresh ? ", fresh" : ""));
            fs::remove_all(dir.path());
            fs::create_directory(dir.path());
            lines.clear();
            c.make();
            const std::string before = bytes_of(journal());
            {
                RunLedger ledger(run(), workbook());
                ASSERT_TRUE(ledger.open(fresh, log)) << ::testing::PrintToString(lines);
                EXPECT_TRUE(ledger.walked_before().empty());
                EXPECT_EQ(ledger.records(), 0u);
            }
            ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
            EXPECT_TRUE(
                lines[0].starts_with("The run journal leads.xlsx.journal could not be read"))
                << lines[0];
            EXPECT_TRUE(bytes_of(dir / "leads.xlsx (damaged).journal") == before) << "bytes kept";
            EXPECT_EQ(RunJournal(journal()).identity(), run()) << "a new journal of this run";
        }
    }
}

// The journal is asked for what it holds, not for each number of the range.
TEST_F(RunLedgerTest, AResumeOfTheLargestRangeTakesNoLongerThanItsJournal) {
    const std::uint64_t count = std::numeric_limits<std::uint64_t>::max();
    leave_journal(run(1, count), {1, 2, 5});
    RunLedger ledger(run(1, count), workbook());
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(ledger.open(false, log));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_EQ(ledger.walked_before(), (std::set<std::uint64_t>{1, 2, 5}));
    EXPECT_EQ(ledger.records(), 3u);
}

#ifndef _WIN32
// Symbolic links take a privilege on Windows that a user seldom has.
TEST_F(RunLedgerTest, ALinkAtTheJournalsPlaceIsInTheWayAndNeverFollowed) {
    fs::create_symlink(dir / "elsewhere.db", journal());
    RunLedger ledger(run(), workbook());
    EXPECT_FALSE(ledger.open(false, log));
    EXPECT_EQ(lines, std::vector<std::string>{
                         "Error: Cannot keep the run journal leads.xlsx.journal: a link is in "
                         "its place"});
    EXPECT_FALSE(fs::exists(dir / "elsewhere.db"));
    EXPECT_TRUE(fs::is_symlink(journal()));
}
#endif

TEST_F(RunLedgerTest, AJournalThatTakesNoWritesIsFoundBeforeTheRunBegins) {
    testing::ReadOnlyFolder folder;
    if (!folder.available()) GTEST_SKIP() << "no right to mount a read-only folder here";
    const RunIdentity identity{10, 5, folder.path().string(), "leads"};
    {
        RunJournal held(RunJournal::path_for(folder.writable_path() / "leads.xlsx"));
        held.begin(identity, "1.0");
    }
    RunLedger ledger(identity, folder.path() / "leads.xlsx");
    EXPECT_FALSE(ledger.open(false, log));
    EXPECT_EQ(lines, std::vector<std::string>{
                         "Error: Cannot keep the run journal leads.xlsx.journal: it is read-only"});
}

// However the folder and the file name were typed, the same workbook is the
// same run.
TEST_F(RunLedgerTest, TheSameWorkbookWrittenAnotherWayResumesTheRun) {
    testing::ScopedWorkingDir cwd(dir.path());
    const std::string folder = dir.path().string();
    const std::vector<std::pair<std::string, std::string>> spellings = {
        {folder, "leads.xlsx"},
        {folder + "/", "leads"},
        {".", "leads"},
        {folder + "/./", "leads.xlsx"},
        {"../" + dir.path().filename().string(), "leads"},
    };
    leave_journal(run(), {10, 12});
    for (const auto& [typed_folder, typed_name] : spellings) {
        SCOPED_TRACE(typed_folder + " " + typed_name);
        lines.clear();
        const RunIdentity identity{10, 5, typed_folder, typed_name};
        RunLedger ledger(identity, workbook_path(typed_folder, typed_name));
        ASSERT_TRUE(ledger.open(false, log));
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0],
                  "Resuming leads.xlsx: 2 of 5 MC numbers already walked, 2 records kept.");
    }
    lines.clear();
    RunLedger other(RunIdentity{10, 5, folder, "leads2"}, dir / "leads2.xlsx");
    ASSERT_TRUE(other.open(false, log));
    EXPECT_TRUE(lines.empty()) << "another workbook is another run";
}

// A name that the file system refuses is told as such, not as a lack of
// free names.
TEST_F(RunLedgerTest, ANameTooLongToKeepAnEarlierWorkbookBesideIsToldSo) {
    // The workbook, its journal and the journal's rollback file fit; the
    // journal of "NAME (previous).xlsx" does not.
    const std::string name(232, 'n');
    dir.write(name + ".xlsx", "an earlier workbook");
    RunLedger ledger(RunIdentity{10, 5, dir.path().string(), name}, dir / (name + ".xlsx"));
    EXPECT_FALSE(ledger.open(false, log));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("File name too long"), std::string::npos) << lines[0];
    EXPECT_EQ(dir.read(name + ".xlsx"), "an earlier workbook");
}

// A batch is due at every 20th record, not only the first, and each report
// claims only the records gathered since the last one.
TEST_F(RunLedgerTest, ABatchIsDueAtEveryTwentiethRecordAndReportsClaimOnlyWhatIsNew) {
    RunLedger ledger(run(1000, 45), workbook());
    ASSERT_TRUE(ledger.open(false, log));
    std::vector<std::uint64_t> due_at;
    std::vector<std::size_t> claimed;
    for (std::uint64_t mc = 1000; mc < 1045; ++mc) {
        CarrierRecord record;
        record["MC Number"] = "MC " + std::to_string(mc);
        ASSERT_TRUE(ledger.store_record(mc, record, log));
        if (ledger.take_batch_due()) {
            due_at.push_back(mc - 999);
            claimed.push_back(ledger.claim_report(ledger.records()));
            EXPECT_FALSE(ledger.take_batch_due()) << "due once";
        }
    }
    claimed.push_back(ledger.claim_report(ledger.records()));
    EXPECT_EQ(due_at, (std::vector<std::uint64_t>{20, 40}));
    EXPECT_EQ(claimed, (std::vector<std::size_t>{20, 20, 5}));
    EXPECT_EQ(ledger.claim_report(ledger.records()), 0u) << "nothing is reported twice";
}

TEST_F(RunLedgerTest, ResumedRecordsAreCutToFitTheCells) {
    {
        RunJournal held(journal());
        held.begin(run(), "1.0");
        CarrierRecord record;
        record["MC Number"] = "MC 0000010";
        record["Address"] = std::string(40000, 'A');
        held.store(10, NumberOutcome::Record, &record);
    }
    RunLedger ledger(run(), workbook());
    ASSERT_TRUE(ledger.open(false, log));
    const auto rows = ledger.rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_LT(rows[0]["Address"]->size(), 33000u);
    EXPECT_TRUE(rows[0]["Address"]->ends_with("[cut]")) << rows[0]["Address"]->substr(32000);
}

// A journal is outside input: a record whose values only grow past a cell
// once the workbook escapes them still comes out in the workbook, cut.
TEST_F(RunLedgerTest, AJournalOfValuesThatGrowWhenEscapedWritesItsWorkbook) {
    auto repeated = [](const std::string& piece, std::size_t times) {
        std::string s;
        for (std::size_t i = 0; i < times; ++i) s += piece;
        return s;
    };
    const std::vector<std::pair<std::string_view, std::string>> hostile = {
        {"Legal Name", repeated("_x0041\x01", CELL_TEXT_LIMIT / 7)},
        {"Address", repeated("_x0041_", CELL_TEXT_LIMIT / 7)},
        {"Cargo Info", std::string(CELL_TEXT_LIMIT, '\0')},
        {"Email", repeated("\xEF\xBF\xBF", CELL_TEXT_LIMIT)},
    };
    {
        RunJournal held(journal());
        held.begin(run(), "1.0");
        CarrierRecord record;
        record["MC Number"] = "MC 0000010";
        for (const auto& [field, value] : hostile) record[field] = value;
        held.store(10, NumberOutcome::Record, &record);
    }
    RunLedger ledger(run(), workbook());
    ASSERT_TRUE(ledger.open(false, log));
    RunLog run_log(log, {});
    WorkbookOutput::Options options;
    options.xlsx_path = workbook();
    options.watermark = dir / "no picture.png";
    WorkbookOutput output(options, ledger, run_log);
    ASSERT_EQ(output.write_final(), WorkbookOutput::Final::Written)
        << ::testing::PrintToString(lines);

    const auto book = testing::read_xlsx(workbook());
    for (const auto& [field, value] : hostile) {
        const auto cell =
            book.cells.find(testing::cell_ref(4, static_cast<int>(carrier_field_index(field))));
        ASSERT_NE(cell, book.cells.end()) << field;
        const std::string text = cell->second.text.value_or("");
        ASSERT_TRUE(text.ends_with(CUT_MARK)) << field;
        EXPECT_TRUE(value.starts_with(text.substr(0, text.size() - CUT_MARK.size()))) << field;
        EXPECT_LE(written_cell_length(text), CELL_TEXT_LIMIT) << field;
    }
    EXPECT_EQ(book.cells.at("A5").text, "MC 0000010");
}

}  // namespace
}  // namespace quellvar

namespace quellvar {
namespace {

// What the window shows before START: the same inputs, however typed, see
// the unfinished run; other inputs or anything else at the journal's place
// do not. The glance takes no lock, so a run holding the journal goes on.
TEST_F(RunLedgerTest, AnUnfinishedRunIsSeenForItsOwnInputsAlone) {
    EXPECT_EQ(walked_of_unfinished_run(run()), std::nullopt);
    leave_journal(run(), {10, 11, 12, 99});
    RunIdentity typed_otherwise = run();
    typed_otherwise.folder_path += "/./";
    typed_otherwise.filename = "leads.xlsx";
    EXPECT_EQ(walked_of_unfinished_run(run()), 3u);  // 99 is outside the range
    EXPECT_EQ(walked_of_unfinished_run(typed_otherwise), 3u);
    EXPECT_EQ(walked_of_unfinished_run(run(10, 6)), std::nullopt);
    EXPECT_EQ(walked_of_unfinished_run(run(11, 5)), std::nullopt);
    RunIdentity other_name = run();
    other_name.filename = "other";
    EXPECT_EQ(walked_of_unfinished_run(other_name), std::nullopt);

    {
        RunJournal held(journal());  // a run using it holds its lock
        EXPECT_EQ(walked_of_unfinished_run(run()), 3u);
        held.store(13, NumberOutcome::Skipped);
        EXPECT_EQ(walked_of_unfinished_run(run()), 4u);
        held.store(14, NumberOutcome::Failed);  // walked again on resume
        EXPECT_EQ(walked_of_unfinished_run(run()), 4u);
    }

#ifndef _WIN32
    fs::remove(journal());
    ASSERT_EQ(::mkfifo(journal().c_str(), 0600), 0);
    EXPECT_EQ(walked_of_unfinished_run(run()), std::nullopt);
    fs::remove(journal());
    fs::create_symlink(dir / "elsewhere.journal", journal());
    EXPECT_EQ(walked_of_unfinished_run(run()), std::nullopt);
#endif
    fs::remove(journal());
    std::ofstream(journal()) << "not a database";
    EXPECT_EQ(walked_of_unfinished_run(run()), std::nullopt);
    EXPECT_EQ(bytes_of(journal()), "not a database");
}

// Start over keeps an earlier CSV aside with the workbook and the journal,
// all three under the first number free for all three; a run that writes no
// CSV moves one aside too, so that no CSV of another run stands beside its
// workbook.
TEST_F(RunLedgerTest, StartingOverKeepsTheCsvAsideWithTheWorkbookAndTheJournal) {
    leave_journal(run(), {10, 11});
    dir.write("leads.xlsx", "the run's workbook");
    dir.write("leads.csv", "the run's CSV");
    dir.write("leads (previous).csv", "an older CSV");
    {
        RunLedger ledger(run(), workbook(), BATCH_SIZE, true);
        ASSERT_TRUE(ledger.open(true, log));
        EXPECT_TRUE(ledger.keeps_csv());
        EXPECT_TRUE(ledger.walked_before().empty());
    }
    EXPECT_EQ(dir.read("leads (previous 2).xlsx"), "the run's workbook");
    EXPECT_EQ(dir.read("leads (previous 2).csv"), "the run's CSV");
    EXPECT_EQ(dir.read("leads (previous).csv"), "an older CSV");
    EXPECT_TRUE(fs::exists(dir / "leads (previous 2).xlsx.journal"));
    EXPECT_FALSE(fs::exists(dir / "leads.csv"));
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Kept the earlier leads.xlsx as leads (previous 2).xlsx.",
                         "Kept the earlier leads.csv as leads (previous 2).csv.",
                         "Kept the unfinished run's journal as leads (previous 2).xlsx.journal.",
                     }));

    lines.clear();
    dir.write("leads.csv", "a CSV the next run did not write");
    RunLedger without_csv(run(), workbook());
    ASSERT_TRUE(without_csv.open(true, log));
    EXPECT_FALSE(without_csv.keeps_csv());
    EXPECT_EQ(dir.read("leads (previous 3).csv"), "a CSV the next run did not write");
    EXPECT_FALSE(fs::exists(dir / "leads.csv"));
}

// A run that began with a CSV goes on writing it when resumed, whatever the
// resuming start asks: the CSV never holds fewer records than the workbook.
// A CSV that cannot be written is told and stops no workbook.
TEST_F(RunLedgerTest, AResumedRunGoesOnWritingTheCsvItBeganWith) {
    CarrierRecord record;
    record["MC Number"] = "MC 0000010";
    record["Legal Name"] = "=Acme, \"Freight\"";
    {
        RunLedger first(run(), workbook(), BATCH_SIZE, true);
        ASSERT_TRUE(first.open(false, log));
        ASSERT_TRUE(first.store_record(10, record, log));
    }
    {
        RunLedger resumed(run(), workbook(), BATCH_SIZE, false);
        ASSERT_TRUE(resumed.open(false, log));
        EXPECT_TRUE(resumed.keeps_csv());
        EXPECT_EQ(resumed.records(), 1u);

        RunLog run_log(log, {});
        WorkbookOutput::Options options;
        options.xlsx_path = workbook();
        options.watermark = dir / "no picture.png";
        options.csv = resumed.keeps_csv();
        fs::create_directory(dir / "leads.csv");
        {
            WorkbookOutput output(options, resumed, run_log);
            lines.clear();
            ASSERT_EQ(output.write_final(), WorkbookOutput::Final::Written);
            EXPECT_EQ(lines, (std::vector<std::string>{
                                 "FINAL WRITE TO EXCEL WORKBOOK. TOTAL 1 ENTRIES.",
                                 "CSV write skipped: Cannot write the CSV file \"" +
                                     (dir / "leads.csv").string() +
                                     "\": the path is a folder. The workbook has every record.",
                             }));
            EXPECT_EQ(testing::read_xlsx(workbook()).cells.at("A5").text, "MC 0000010");
        }
#ifndef _WIN32
        fs::remove(dir / "leads.csv");
        WorkbookOutput output(options, resumed, run_log);
        ASSERT_EQ(output.write_final(), WorkbookOutput::Final::Written);
        const auto rows = testing::read_csv_with_python(dir / "leads.csv");
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[1][0], "MC 0000010");
        EXPECT_EQ(testing::unguarded(rows[1][carrier_field_index("Legal Name")]),
                  "=Acme, \"Freight\"");
#endif
    }

    // Once the resumed run has let its journal go, a start afresh asks anew.
    RunLedger afresh(run(), workbook(), BATCH_SIZE, false);
    ASSERT_TRUE(afresh.open(true, log));
    EXPECT_FALSE(afresh.keeps_csv());
}

}  // namespace
}  // namespace quellvar
