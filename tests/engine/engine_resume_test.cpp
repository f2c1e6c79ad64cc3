// Runs that continue where an unfinished run of the same range and file left
// off, through the journal beside the workbook, and runs that keep what
// another run left there.
#include <map>

#include "engine_fixture.hpp"
#include "files/run_journal.hpp"

namespace quellvar {
namespace {

using testing::FakeFmcsaSite;

// How often the site was asked for each MC number's snapshot.
std::map<long, int> snapshot_queries(const FakeFmcsaSite& site) {
    std::map<long, int> queries;
    for (const auto& request : site.safer().requests()) {
        // The site's log also holds the other pages the browser loads, so only posts to /query.asp
        // count as a snapshot query.
        if (request.path != "/query.asp") continue;
        const auto at = request.body.find("query_string=");
        if (at == std::string::npos) continue;
        // "query_string=" is 13 characters long. std::stol reads in base ten and stops at the
        // first non-digit, so leading zeros and any form fields after the number do no harm:
        // "query_string=0000400&x=1" counts for 400.
        queries[std::stol(request.body.substr(at + 13))] += 1;
    }
    return queries;
}

// Gives column 0 of each data row, in sheet order. A missing cell becomes an empty string rather
// than being dropped, so a gap shows up in the comparison at its own place.
std::vector<std::string> mc_column(const testing::XlsxWorkbook& book) {
    std::vector<std::string> column;
    for (int r : book.row_numbers) {
        if (r < 5) continue;
        // Row numbers count from 1 and cell_ref counts from 0, so sheet row 5 is looked up as row
        // 4.
        const auto cell = book.cells.find(testing::cell_ref(r - 1, 0));
        column.push_back(cell == book.cells.end() ? "" : cell->second.text.value_or(""));
    }
    return column;
}

TEST_F(EngineRunTest, AStoppedRunContinuesWhereItStopped) {
    FakeFmcsaSite site(testing::make_carriers(400, 12));
    const auto journal = RunJournal::path_for(workbook());
    {
        ScraperEngine engine(log.callback(), options_for(site.safer_url(), site.open_data_url()));
        engine.start(request(400, 12));
        // The walk goes on between this line and the stop, so the first run may gather more than
        // the five records 400 to 404. The checks below therefore use the counted number, not a
        // fixed one.
        ASSERT_TRUE(log.wait_for("Data Extracted for MC Number 404", 300s));
        engine.stop();
        ASSERT_TRUE(engine.wait_for_worker(300s));
        EXPECT_EQ(engine.outcome(), RunOutcome::Stopped);
    }
    const int first_records = log.count_starting("Data Extracted for MC Number ");
    ASSERT_TRUE(std::filesystem::exists(journal)) << "a stopped run keeps its journal";

    LogSink second;
    ScraperEngine engine(second.callback(), options_for(site.safer_url(), site.open_data_url()));
    engine.start(request(400, 12));
    ASSERT_TRUE(engine.wait_for_worker(600s));
    const auto lines = second.lines();
    ASSERT_GE(lines.size(), 3u);
    // The third line, after the starting line and the start time. Each carrier here gives a
    // record, so walked numbers and kept records are equal: after six, both figures read 6.
    EXPECT_EQ(lines[2], "Resuming leads.xlsx: " + std::to_string(first_records) +
                            " of 12 MC numbers already walked, " + std::to_string(first_records) +
                            " records kept.");
    // The resumed run takes only the rest: with six records kept, six numbers are left to process,
    // and 400 is not among them.
    EXPECT_EQ(second.count_starting("Processing MC Number: "), 12 - first_records);
    EXPECT_EQ(second.count_starting("Processing MC Number: 0000400."), 0);
    EXPECT_EQ(engine.outcome(), RunOutcome::Completed);
    // The total covers the records kept from the first run as well as the new ones.
    EXPECT_TRUE(second.contains("FINAL WRITE TO EXCEL WORKBOOK. TOTAL 12 ENTRIES."));

    std::vector<std::string> expected;
    for (int mc = 400; mc < 412; ++mc) expected.push_back("MC 0000" + std::to_string(mc));
    EXPECT_EQ(mc_column(testing::read_xlsx(workbook())), expected);
    // Both runs asked the same fake site, so a number walked again by the second run would show 2
    // here.
    for (const auto& [mc, queries] : snapshot_queries(site)) {
        EXPECT_EQ(queries, 1) << "MC " << mc << " was queried again";
    }
    int reported = 0;
    // The lead server saw both runs too. Their counts add up to 12 only if the resumed run leaves
    // out what the first had already reported.
    for (int n : reported_counts()) reported += n;
    EXPECT_EQ(reported, 12) << "each record reported once";
    EXPECT_FALSE(std::filesystem::exists(journal)) << "a finished run leaves no journal";
}

TEST_F(EngineRunTest, ANewRunKeepsTheWorkbookAndJournalItFinds) {
    FakeFmcsaSite site(testing::make_carriers(50, 3));
    dir.write("leads.xlsx", "yesterday's leads");
    {
        // An unfinished run of another range on the same file.
        RunJournal other(RunJournal::path_for(workbook()));
        // The range 900 to 904 differs from the 50 to 52 walked below, so this journal must not be
        // resumed. The block ends its use before the engine opens the same path.
        other.begin({900, 5, dir.path().string(), "leads"}, "1.0");
        other.store(900, NumberOutcome::Skipped);
    }
    ScraperEngine engine(log.callback(), options_for(site.safer_url(), site.open_data_url()));
    run(engine, 50, 3);
    EXPECT_TRUE(log.contains("Kept the earlier leads.xlsx as leads (previous).xlsx."))
        << ::testing::PrintToString(log.lines());
    EXPECT_TRUE(
        log.contains("Kept the unfinished run's journal as leads (previous).xlsx.journal."));
    EXPECT_EQ(dir.read("leads (previous).xlsx"), "yesterday's leads");
    // Reading the moved journal back shows that it still belongs to the run from 900 and was not
    // overwritten by the new one.
    RunJournal kept(dir / "leads (previous).xlsx.journal");
    EXPECT_EQ(kept.identity()->start_mc, 900u);
    EXPECT_EQ(data_rows(testing::read_xlsx(workbook())), 3);

    // The next new run finds the names taken and counts on.
    LogSink again;
    // The run before this one finished and left leads.xlsx but no journal, so this is a new run,
    // not a resumed one. "leads (previous).xlsx" is already taken, which forces the number 2.
    ScraperEngine next(again.callback(), options_for(site.safer_url(), site.open_data_url()));
    next.start(request(51, 1));
    ASSERT_TRUE(next.wait_for_worker(300s));
    EXPECT_TRUE(again.contains("Kept the earlier leads.xlsx as leads (previous 2).xlsx."));
}

TEST_F(EngineRunTest, ADamagedJournalIsMovedAsideAndTheRunStartsAfresh) {
    FakeFmcsaSite site(testing::make_carriers(70, 2));
    dir.write("leads.xlsx.journal", "not a database");
    ScraperEngine engine(log.callback(), options_for(site.safer_url(), site.open_data_url()));
    run(engine, 70, 2);
    const auto lines = log.lines();
    ASSERT_GE(lines.size(), 3u);
    // The reason in the brackets is left open: only the text before and after it is compared.
    EXPECT_TRUE(lines[2].starts_with("The run journal leads.xlsx.journal could not be read ("))
        << lines[2];
    EXPECT_TRUE(lines[2].ends_with(
        "); moved it to leads.xlsx (damaged).journal, and the run begins afresh."))
        << lines[2];
    EXPECT_EQ(dir.read("leads.xlsx (damaged).journal"), "not a database");
    EXPECT_EQ(data_rows(testing::read_xlsx(workbook())), 2);
}

TEST_F(EngineRunTest, ASecondRunOnTheSameJournalIsRefused) {
    FakeFmcsaSite site(testing::make_carriers(80, 3));
    RunJournal held(RunJournal::path_for(workbook()));
    // The same range, folder and name as the run below, so the journal would fit a resume. It is
    // refused because this object still has it open.
    held.begin({80, 3, dir.path().string(), "leads"}, "1.0");
    ScraperEngine engine(log.callback(), options_for(site.safer_url(), site.open_data_url()));
    run(engine, 80, 3);
    const auto lines = log.lines();
    // Two opening lines and the error: a refused run writes no summary and no closing lines.
    ASSERT_EQ(lines.size(), 3u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[2], "Error: Another run is using leads.xlsx.journal");
    EXPECT_TRUE(testing::test_browser_processes(dir.path()).empty()) << "no browser was started";
    // The refused run must not have written into the journal that the other holder is using.
    EXPECT_EQ(held.final_count(), 0u);
}

}  // namespace
}  // namespace quellvar
