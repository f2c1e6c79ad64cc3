// Runs that meet faults on the way: a browser killed under the walk, a slow
// page, a site that stops answering, workbook writes that fail, a page field
// longer than a cell holds.
#include <signal.h>

#include <fstream>
#include <sstream>

#include "csv_reader.hpp"
#include "engine_fixture.hpp"
#include "files/run_journal.hpp"
#include "read_only_folder.hpp"
#include "site/carrier_record.hpp"

namespace quellvar {
namespace {

using testing::Failure;
using testing::FakeFmcsaSite;
using Outage = FakeFmcsaSite::Outage;

void expect_one_ending_per_number(const std::vector<std::string>& lines, std::uint64_t first,
                                  std::uint64_t count) {
    for (std::uint64_t mc = first; mc < first + count; ++mc) {
        const auto endings = std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
            return testing::ends_number(l, mc);
        });
        EXPECT_EQ(endings, 1) << "MC " << mc << ": " << ::testing::PrintToString(lines);
    }
}

class EngineFaultTest : public EngineRunTest {
  protected:
    ScraperEngine::Options fast_options(const FakeFmcsaSite& site) {
        auto options = options_for(site.safer_url(), site.open_data_url());
        options.restart_pause = 100ms;
        options.site_down_streak = 2;
        options.site_pause = 200ms;
        options.site_pause_cap = 400ms;
        return options;
    }

    // The test's log, and `timed` (a TimedLog) beside it.
    template <class Timed>
    LogCallback log_and(Timed& timed) {
        return [this, &timed](const std::string& line) {
            log.callback()(line);
            timed.callback()(line);
        };
    }
};

TEST_F(EngineFaultTest, AKilledChromeDriverIsReplacedAndTheRangeFinished) {
    FakeFmcsaSite site(testing::make_carriers(2000, 12));
    auto options = fast_options(site);
    options.batch_size = 5;  // batch writes with the new browser
    ScraperEngine engine(log.callback(), options);
    engine.start(request(2000, 12));
    ASSERT_TRUE(log.wait_for("Data Extracted for MC Number 2003", 300s));
    const auto drivers = testing::test_browser_processes(dir.path(), "chromedriver");
    ASSERT_EQ(drivers.size(), 1u);
    ASSERT_EQ(::kill(drivers[0], SIGKILL), 0);
    ASSERT_TRUE(engine.wait_for_worker(600s));

    const auto lines = log.lines();
    // Lost during a walk ("Browser lost on MC Number N: ...", N walked
    // again) or in the clean-up after one ("Browser lost: ..."), as the kill
    // falls.
    EXPECT_EQ(log.count_starting("Browser lost"), 1) << ::testing::PrintToString(lines);
    EXPECT_EQ(log.count_starting("Processing MC Number: "), 12) << "progress counts each once";
    EXPECT_EQ(log.count_starting("Data Extracted for MC Number "), 12);
    expect_one_ending_per_number(lines, 2000, 12);
    EXPECT_TRUE(
        log.contains("Summary: 12 of 12 MC numbers walked, 12 records, 0 without data, "
                     "0 failed, 1 browser restarts."));
    expect_closing_lines(lines);
    EXPECT_EQ(log.count_starting("WRITING BATCH"), 2);
    EXPECT_EQ(data_rows(testing::read_xlsx(workbook())), 12);
    EXPECT_EQ(engine.outcome(), RunOutcome::Completed);
    EXPECT_TRUE(testing::test_browser_processes(dir.path()).empty());
}

// A ChromeDriver that answers nothing (here: stopped) must not keep a close
// from writing the records within its limit, which is all Windows gives a
// program after its console closes: it is killed half way, with its
// browser, and the worker writes in the time left.
TEST_F(EngineFaultTest, ACloseWritesTheRecordsInTimeWhenChromeDriverAnswersNothing) {
    FakeFmcsaSite site(testing::make_carriers(2100, 40));
    ScraperEngine engine(log.callback(), fast_options(site));
    engine.start(request(2100, 40));
    ASSERT_TRUE(log.wait_for("Data Extracted for MC Number 2102", 300s));
    const auto drivers = testing::test_browser_processes(dir.path(), "chromedriver");
    ASSERT_EQ(drivers.size(), 1u);
    ASSERT_EQ(::kill(drivers[0], SIGSTOP), 0);

    const auto closing = std::chrono::steady_clock::now();
    EXPECT_TRUE(engine.close(6s));
    EXPECT_LT(std::chrono::steady_clock::now() - closing, 6s);
    EXPECT_FALSE(engine.worker_alive());
    EXPECT_GE(data_rows(testing::read_xlsx(workbook())), 3);
    // Killed processes take a moment to be gone.
    const auto killed = std::chrono::steady_clock::now();
    while (!testing::test_browser_processes(dir.path()).empty() &&
           std::chrono::steady_clock::now() - killed < 5s) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(testing::test_browser_processes(dir.path()).empty());
}

TEST_F(EngineFaultTest, APageSlowerThanACommandDoesNotRestartTheBrowser) {
    auto carriers = testing::make_carriers(40, 3);
    carriers[1].failure = Failure::SlowSnapshot;
    // Generous limits: a fresh browser's first page may take seconds on a
    // busy machine, and that must not count as the slow page.
    FakeFmcsaSite site(carriers, {.delay = 16s});
    auto options = fast_options(site);
    options.driver.command_timeout = 8s;
    options.wait_limit = 30s;
    ScraperEngine engine(log.callback(), options);
    run(engine, 40, 3);
    const auto lines = log.lines();
    ASSERT_GE(lines.size(), 5u) << ::testing::PrintToString(lines);
    EXPECT_EQ(log.count_starting("Browser lost"), 0) << ::testing::PrintToString(lines);
    EXPECT_TRUE(log.contains("Data Extracted for MC Number 42")) << "the same browser goes on";
    expect_one_ending_per_number(lines, 40, 3);
    EXPECT_EQ(log.count_starting("Summary: 3 of 3 MC numbers walked"), 1);
    EXPECT_EQ(log.count_starting("Trying MC Number"), 0);
    EXPECT_TRUE(lines[lines.size() - 5].ends_with(" 0 browser restarts."))
        << lines[lines.size() - 5];
}

TEST_F(EngineFaultTest, NumbersTheSiteDidNotAnswerAreTriedAgain) {
    for (Outage how : {Outage::Refused, Outage::ServiceUnavailable}) {
        SCOPED_TRACE(how == Outage::Refused ? "refused" : "service unavailable");
        LogSink sink;
        FakeFmcsaSite site(testing::make_carriers(60, 3));
        site.fail_snapshots(how, 3);
        ScraperEngine engine(sink.callback(), fast_options(site));
        engine.start(request(60, 3));
        ASSERT_TRUE(engine.wait_for_worker(600s));

        const auto lines = sink.lines();
        EXPECT_EQ(site.failed_snapshots(), 3);
        EXPECT_EQ(sink.count_starting("MC Number 60: The site did not answer ("), 3)
            << ::testing::PrintToString(lines);
        EXPECT_EQ(sink.count_starting("Trying MC Number 60 again."), 3);
        EXPECT_EQ(sink.count_starting("The site did not answer 2 tries in a row; skipped for now, "
                                      "trying again in 200 ms."),
                  1);
        EXPECT_EQ(sink.count_starting("Processing MC Number: "), 3);
        EXPECT_EQ(sink.count_starting("Data Extracted for MC Number "), 3);
        expect_one_ending_per_number(lines, 60, 3);
        EXPECT_EQ(engine.outcome(), RunOutcome::Completed);
        EXPECT_EQ(data_rows(testing::read_xlsx(workbook())), 3);
        if (how == Outage::Refused) {
            EXPECT_EQ(sink.count_starting(
                          "MC Number 60: The site did not answer (ERR_CONNECTION_REFUSED)"),
                      3);
        }
    }
}

TEST_F(EngineFaultTest, ASiteThatStaysAwayEndsTheRunInOrder) {
    FakeFmcsaSite site(testing::make_carriers(80, 3));
    site.fail_snapshots(Outage::Refused, 1000);
    auto options = fast_options(site);
    options.site_down_limit = 1500ms;
    ScraperEngine engine(log.callback(), options);
    run(engine, 80, 3);
    const auto lines = log.lines();
    EXPECT_TRUE(
        log.contains("Fatal error: the site refused or did not answer for 1500 ms. "
                     "Ending the run; Use USA/Canada VPN for SAFER lookup."))
        << ::testing::PrintToString(lines);
    EXPECT_TRUE(
        log.contains("Summary: 0 of 3 MC numbers walked, 0 records, 0 without data, "
                     "0 failed, 0 browser restarts."));
    expect_closing_lines(lines);
    EXPECT_EQ(log.count_starting("Processing MC Number: "), 1);
    EXPECT_EQ(engine.outcome(), RunOutcome::SiteDidNotAnswer);
    EXPECT_FALSE(std::filesystem::exists(workbook()));
}

TEST_F(EngineFaultTest, ABatchWriteThatFailsOnceLosesNothing) {
    FakeFmcsaSite site(testing::make_carriers(100, 6));
    // A folder in the workbook's place makes the first batch write fail.
    std::filesystem::create_directory(workbook());
    auto options = fast_options(site);
    options.batch_size = 5;
    ScraperEngine engine(log.callback(), options);
    engine.start(request(100, 6));
    ASSERT_TRUE(log.wait_for("Workbook write skipped: ", 300s));
    std::filesystem::remove(workbook());
    ASSERT_TRUE(engine.wait_for_worker(600s));
    const auto lines = log.lines();
    EXPECT_EQ(log.count_starting("Workbook write skipped: "), 1);
    const auto skipped = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.starts_with("Workbook write skipped: ");
    });
    EXPECT_TRUE(skipped->ends_with(". The records are kept; trying again at the next write."))
        << *skipped;
    EXPECT_TRUE(log.contains("FINAL WRITE TO EXCEL WORKBOOK. TOTAL 6 ENTRIES."));
    EXPECT_EQ(data_rows(testing::read_xlsx(workbook())), 6);
    EXPECT_EQ(reported_counts(), std::vector<int>{6}) << "only written records are reported";
    EXPECT_EQ(engine.outcome(), RunOutcome::Completed);
}

TEST_F(EngineFaultTest, WhenTheWorkbookCannotBeWrittenTheRecordsGoBesideIt) {
    FakeFmcsaSite site(testing::make_carriers(30, 3));
    // A folder where the workbook goes makes every write to it fail; the
    // first free name is taken by a file that must survive.
    std::filesystem::create_directory(workbook());
    dir.write("leads (recovered).xlsx", "yesterday");
    ScraperEngine engine(log.callback(), fast_options(site));
    run(engine, 30, 3);
    const auto lines = log.lines();
    EXPECT_EQ(log.count_starting("Final workbook write failed: "), 1)
        << ::testing::PrintToString(lines);
    const auto saved = dir / "leads (recovered 2).xlsx";
    EXPECT_TRUE(log.contains("Records saved to " + saved.string() + "."))
        << ::testing::PrintToString(lines);
    EXPECT_EQ(data_rows(testing::read_xlsx(saved)), 3);
    EXPECT_EQ(dir.read("leads (recovered).xlsx"), "yesterday") << "never replaced";
    EXPECT_TRUE(std::filesystem::is_directory(workbook())) << "a folder is not a workbook to keep";
    expect_closing_lines(lines);
    EXPECT_EQ(engine.outcome(), RunOutcome::Completed);
    EXPECT_TRUE(std::filesystem::exists(RunJournal::path_for(workbook())))
        << "the workbook was not written: the journal stays";
}

// A CSV that cannot be written is told in a line of its own at every write
// and stops nothing: the workbook takes every record and the run completes.
TEST_F(EngineFaultTest, ACsvThatCannotBeWrittenIsToldAndStopsNothing) {
    FakeFmcsaSite site(testing::make_carriers(130, 4));
    std::filesystem::create_directory(dir / "leads.csv");
    auto options = fast_options(site);
    options.batch_size = 2;
    ScraperEngine engine(log.callback(), options);
    run(engine, 130, 4, RunOptions{.csv = true});
    const auto lines = log.lines();
    const std::string told = "CSV write skipped: Cannot write the CSV file \"" +
                             (dir / "leads.csv").string() +
                             "\": the path is a folder. The workbook has every record.";
    EXPECT_EQ(std::count(lines.begin(), lines.end(), told), 3)  // two batches and the final write
        << ::testing::PrintToString(lines);
    EXPECT_EQ(engine.outcome(), RunOutcome::Completed);
    EXPECT_EQ(data_rows(testing::read_xlsx(workbook())), 4);
    EXPECT_FALSE(std::filesystem::exists(RunJournal::path_for(workbook())));
    expect_closing_lines(lines);
}

// The CSV follows the workbook that took the records: beside a fallback
// workbook when the run's own cannot be written.
TEST_F(EngineFaultTest, AWorkbookWrittenElsewhereTakesItsCsvAlong) {
    FakeFmcsaSite site(testing::make_carriers(140, 2));
    std::filesystem::create_directory(workbook());
    dir.write("leads (recovered).csv", "yesterday's CSV");
    ScraperEngine engine(log.callback(), fast_options(site));
    run(engine, 140, 2, RunOptions{.csv = true});
    const auto saved = dir / "leads (recovered 2).xlsx";
    EXPECT_TRUE(log.contains("Records saved to " + saved.string() + "."))
        << ::testing::PrintToString(log.lines());
    const auto rows = testing::read_csv_with_python(dir / "leads (recovered 2).csv");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1][0], "MC 0000140");
    EXPECT_EQ(rows[2][0], "MC 0000141");
    EXPECT_EQ(dir.read("leads (recovered).csv"), "yesterday's CSV") << "never replaced";
    EXPECT_FALSE(std::filesystem::exists(dir / "leads.csv"));
}

// When not even a fallback workbook takes the records, the run has not done
// its job: the journal keeps them, and the same run started again writes
// them at once, without a browser.
TEST_F(EngineFaultTest, RecordsThatNoWorkbookTookStayInTheJournalForTheNextStart) {
    FakeFmcsaSite site(testing::make_carriers(40, 3));
    std::filesystem::create_directory(workbook());
    for (int n = 1; n <= 10001; ++n) {
        dir.write(
            n == 1 ? "leads (recovered).xlsx" : "leads (recovered " + std::to_string(n) + ").xlsx",
            "");
    }
    auto options = fast_options(site);
    options.fallback_folder = dir / "missing";
    {
        ScraperEngine engine(log.callback(), options);
        run(engine, 40, 3);
        EXPECT_EQ(engine.outcome(), RunOutcome::NotSaved);
    }
    const auto lines = log.lines();
    const auto fatal = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.starts_with("Fatal error: no workbook could be written (");
    });
    ASSERT_NE(fatal, lines.end()) << ::testing::PrintToString(lines);
    EXPECT_TRUE(
        fatal->ends_with("); the 3 records are kept in the run journal "
                         "leads.xlsx.journal: start the same run again to write them."))
        << *fatal;
    expect_closing_lines(lines);
    ASSERT_TRUE(std::filesystem::exists(RunJournal::path_for(workbook())));

    std::filesystem::remove(workbook());
    const auto queries = site.safer().requests().size();
    LogSink again;
    ScraperEngine next(again.callback(), options);
    run(next, 40, 3);
    EXPECT_EQ(next.outcome(), RunOutcome::Completed);
    EXPECT_EQ(data_rows(testing::read_xlsx(workbook())), 3);
    EXPECT_FALSE(std::filesystem::exists(RunJournal::path_for(workbook())));
    EXPECT_EQ(site.safer().requests().size(), queries) << "no browser was started";
    EXPECT_EQ(again.count_starting("Processing MC Number"), 0);
    EXPECT_TRUE(
        again.contains("Resuming leads.xlsx: 3 of 3 MC numbers already walked, 3 "
                       "records kept."));
    expect_closing_lines(again.lines());
}

TEST_F(EngineFaultTest, AFieldLongerThanACellIsCutAndTheRunGoesOn) {
    auto carriers = testing::make_carriers(10, 3);
    carriers[0].street = std::string(40000, 'A');
    FakeFmcsaSite site(carriers);
    ScraperEngine engine(log.callback(), fast_options(site));
    run(engine, 10, 3);
    EXPECT_TRUE(
        log.contains("MC Number 10: Address is longer than a cell holds; the rest was skipped."))
        << ::testing::PrintToString(log.lines());
    auto book = testing::read_xlsx(workbook());
    EXPECT_EQ(data_rows(book), 3);
    const auto address =
        book.cells.find(testing::cell_ref(4, static_cast<int>(carrier_field_index("Address"))));
    ASSERT_NE(address, book.cells.end());
    const std::string text = address->second.text.value_or("");
    EXPECT_TRUE(text.ends_with(CUT_MARK));
    EXPECT_TRUE(text.starts_with("AAAA"));
}

}  // namespace
}  // namespace quellvar

namespace quellvar {
namespace {

// Pages that a broken site or a proxy may serve, each between ordinary
// carriers: the run ends by itself, every carrier that could be read is in
// the workbook, and each hostile number ends once, with its line.
TEST_F(EngineFaultTest, HostilePagesNeverStallTheRun) {
    auto carriers = testing::make_carriers(900, 8);
    carriers[1].failure = Failure::AlertNamingLostBrowser;
    carriers[2].failure = Failure::RendererCrash;
    carriers[4].failure = Failure::EndlessWindows;
    carriers[5].failure = Failure::Download;
    carriers[6].failure = Failure::SlowSnapshot;
    FakeFmcsaSite site(carriers, {.delay = 10s});
    auto options = fast_options(site);
    // A small script heap: the page that fills memory crashes its renderer
    // in seconds instead of minutes.
    options.driver.extra_chrome_args.push_back("--js-flags=--max-old-space-size=32");
    options.driver.page_load_timeout = 5s;
    ScraperEngine engine(log.callback(), options);
    const auto started = std::chrono::steady_clock::now();
    run(engine, 900, 8);
    const auto took = std::chrono::steady_clock::now() - started;
    const auto lines = log.lines();

    EXPECT_LT(took, 4min);
    EXPECT_EQ(engine.outcome(), RunOutcome::Completed) << ::testing::PrintToString(lines);
    expect_one_ending_per_number(lines, 900, 8);
    for (const auto& carrier : site.carriers()) {
        if (carrier.failure == Failure::SlowSnapshot) continue;
        for (const auto& expected : testing::expected_lines(carrier)) {
            EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const auto& l) {
                return testing::line_matches(expected, l);
            })) << expected;
        }
    }
    // The page that crashes its renderer: tried with a new browser three
    // times more, then failed; the run goes on with the next number.
    EXPECT_EQ(log.count_starting("Browser lost on MC Number 902: tab crashed"), 4)
        << ::testing::PrintToString(lines);
    EXPECT_TRUE(log.contains("Data Extracted for MC Number 903"));
    // The page slower than the page-load limit.
    EXPECT_EQ(log.count_starting("Fatal error on 906: timeout"), 1)
        << ::testing::PrintToString(lines);
    EXPECT_EQ(log.count_starting("Summary: 8 of 8 MC numbers walked, 6 records, 0 without data, "
                                 "2 failed, 4 browser restarts."),
              1)
        << ::testing::PrintToString(lines);

    const auto book = testing::read_xlsx(workbook());
    std::vector<std::string> numbers;
    for (int row = 4; row < 4 + data_rows(book); ++row)
        numbers.push_back(book.cells.at(testing::cell_ref(row, 0)).text.value_or(""));
    EXPECT_EQ(numbers, (std::vector<std::string>{"MC 0000900", "MC 0000901", "MC 0000903",
                                                 "MC 0000904", "MC 0000905", "MC 0000907"}));
    // No window the page opened, and no file it sent.
    for (const auto& request : site.safer().requests())
        EXPECT_TRUE(request.param("again").empty()) << "a window the page opened by itself";
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
        EXPECT_EQ(entry.path().filename().string().find("carriers.bin"), std::string::npos)
            << entry.path();
    }
    EXPECT_TRUE(testing::test_browser_processes(dir.path(), "chromium").empty());
}

}  // namespace
}  // namespace quellvar

namespace quellvar {
namespace {

// The lines of a run with the moment each came, for what a number cost.
class TimedLog {
  public:
    LogCallback callback() {
        return [this](const std::string& line) {
            std::lock_guard lock(mutex_);
            lines_.push_back({std::chrono::steady_clock::now(), line});
        };
    }
    // From the number's "Processing" line to the line that ends it.
    std::optional<std::chrono::steady_clock::duration> cost_of(std::uint64_t mc) const {
        std::lock_guard lock(mutex_);
        std::optional<std::chrono::steady_clock::time_point> began;
        for (const auto& [at, line] : lines_) {
            if (line.starts_with("Processing MC Number: " + padded(mc))) began = at;
            if (began && testing::ends_number(line, mc)) return at - *began;
        }
        return std::nullopt;
    }

  private:
    static std::string padded(std::uint64_t mc) {
        const std::string digits = std::to_string(mc);
        return std::string(digits.size() < 7 ? 7 - digits.size() : 0, '0') + digits;
    }
    mutable std::mutex mutex_;
    std::vector<std::pair<std::chrono::steady_clock::time_point, std::string>> lines_;
};

// Pages that hang or loop, each between ordinary carriers: a script that
// never returns from a click, a redirect loop and a reset connection on the
// SMS hand-over, an alert after every dismissed one. Each costs its own
// number once and within its budget, with a line that says what happened;
// the page that hung costs no browser, the carriers' own error pages do not
// count as the site's absence, and every ordinary carrier is kept.
TEST_F(EngineFaultTest, PagesThatHangOrLoopCostOnlyTheirOwnNumber) {
    auto carriers = testing::make_carriers(950, 9);
    carriers[1].failure = Failure::HungPage;
    carriers[3].failure = Failure::SmsRedirectLoop;
    carriers[5].failure = Failure::SmsConnectionReset;
    carriers[7].failure = Failure::DialogStorm;
    FakeFmcsaSite site(carriers);
    auto options = fast_options(site);
    // A command waits on a page for its load limit plus a margin (15 s
    // here), not for the command limit.
    options.driver.page_load_timeout = 5s;
    options.number_budget = 25s;
    TimedLog timed;
    ScraperEngine engine(log_and(timed), options);
    run(engine, 950, 9);
    const auto lines = log.lines();

    EXPECT_EQ(engine.outcome(), RunOutcome::Completed) << ::testing::PrintToString(lines);
    expect_one_ending_per_number(lines, 950, 9);
    EXPECT_EQ(log.count_starting("Processing MC Number: "), 9);
    for (const auto& carrier : site.carriers()) {
        SCOPED_TRACE(carrier.mc_number);
        for (const auto& expected : testing::expected_lines(carrier)) {
            EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const auto& l) {
                return testing::line_matches(expected, l);
            })) << expected;
        }
        if (carrier.failure == Failure::None) continue;
        const auto cost = timed.cost_of(carrier.mc_number);
        ASSERT_TRUE(cost);
        EXPECT_LT(*cost, options.number_budget);
    }
    // Each error page was looked at at once, not after the wait for the next
    // element: four tries of a number take a few seconds.
    for (std::uint64_t mc : {953u, 955u}) EXPECT_LT(*timed.cost_of(mc), 4 * options.wait_limit);
    EXPECT_EQ(log.count_starting("MC Number 953: The carrier's SMS pages did not load "
                                 "(ERR_TOO_MANY_REDIRECTS); trying again."),
              3);
    EXPECT_EQ(log.count_starting("Trying MC Number 955 again."), 3);
    // The line between a carrier's own pages and the site.
    EXPECT_EQ(log.count_starting("The site did not answer"), 0);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const auto& l) {
                                return l.find("The site did not answer") != std::string::npos;
                            }),
              0);
    EXPECT_EQ(log.count_starting("Browser lost"), 0) << ::testing::PrintToString(lines);
    EXPECT_EQ(log.count_starting("Timed out waiting for"), 0);
    EXPECT_EQ(log.count_starting("Summary: 9 of 9 MC numbers walked, 5 records, 1 without data, "
                                 "3 failed, 0 browser restarts."),
              1)
        << ::testing::PrintToString(lines);

    const auto book = testing::read_xlsx(workbook());
    std::vector<std::string> numbers;
    for (int row = 4; row < 4 + data_rows(book); ++row)
        numbers.push_back(book.cells.at(testing::cell_ref(row, 0)).text.value_or(""));
    EXPECT_EQ(numbers, (std::vector<std::string>{"MC 0000950", "MC 0000952", "MC 0000954",
                                                 "MC 0000956", "MC 0000958"}));
    EXPECT_TRUE(testing::test_browser_processes(dir.path()).empty());
}

// A number's waits and tries share one budget: a wait that would outlast
// it ends with it, and the number fails with a line of its own.
TEST_F(EngineFaultTest, ANumberThatRunsPastItsBudgetFailsWithItsOwnLine) {
    auto carriers = testing::make_carriers(960, 3);
    carriers[1].failure = Failure::NoRegistrationLink;  // its wait would take 5 s
    FakeFmcsaSite site(carriers);
    auto options = fast_options(site);
    options.number_budget = 2s;
    TimedLog timed;
    ScraperEngine engine(log_and(timed), options);
    run(engine, 960, 3);
    const auto lines = log.lines();
    EXPECT_TRUE(
        log.contains("MC Number 961 failed: it took longer than its budget of 2 s. Going "
                     "on with the next number."))
        << ::testing::PrintToString(lines);
    EXPECT_LT(*timed.cost_of(961), options.wait_limit);
    EXPECT_EQ(log.count_starting("MC Number 961: Timed out"), 0);
    expect_one_ending_per_number(lines, 960, 3);
    EXPECT_TRUE(log.contains("Data Extracted for MC Number 962"));
    EXPECT_EQ(engine.outcome(), RunOutcome::Completed);
}

// Chromium's error page on the SMS side of one carrier is that carrier's;
// on several different carriers in a row it is the site not answering, and
// the outage rule takes over: pauses, then the end of the run.
TEST_F(EngineFaultTest, ErrorPagesOnSeveralCarriersInARowAreTheSiteNotAnswering) {
    auto carriers = testing::make_carriers(970, 5);
    for (auto& carrier : carriers) carrier.failure = Failure::SmsConnectionReset;
    FakeFmcsaSite site(carriers);
    auto options = fast_options(site);
    options.site_down_limit = 1500ms;
    ScraperEngine engine(log.callback(), options);
    run(engine, 970, 5);
    const auto lines = log.lines();
    for (const auto& carrier : {carriers[0], carriers[1]}) {
        for (const auto& expected : testing::expected_lines(carrier))
            EXPECT_TRUE(log.contains(expected)) << ::testing::PrintToString(lines);
    }
    EXPECT_GE(log.count_starting("MC Number 972: The site did not answer (ERR_CONNECTION_RESET); "
                                 "skipped for now."),
              2)
        << ::testing::PrintToString(lines);
    EXPECT_TRUE(
        log.contains("Fatal error: the site refused or did not answer for 1500 ms. "
                     "Ending the run; Use USA/Canada VPN for SAFER lookup."));
    EXPECT_EQ(log.count_starting("Processing MC Number: "), 3);
    EXPECT_EQ(engine.outcome(), RunOutcome::SiteDidNotAnswer);
    expect_closing_lines(lines);
}

// The browser itself killed under the walk is still a lost browser, told
// as one and replaced, though its DevTools endpoint is now asked first.
TEST_F(EngineFaultTest, AKilledBrowserIsStillALostBrowser) {
    FakeFmcsaSite site(testing::make_carriers(2200, 8), {.answer_delay = 100ms});
    ScraperEngine engine(log.callback(), fast_options(site));
    engine.start(request(2200, 8));
    ASSERT_TRUE(log.wait_for("Data Extracted for MC Number 2202", 300s));
    const auto drivers = testing::test_browser_processes(dir.path(), "chromedriver");
    ASSERT_EQ(drivers.size(), 1u);
    pid_t browser = 0;
    for (pid_t pid : testing::test_browser_processes(dir.path(), "chromium")) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        std::istringstream fields(line.substr(line.rfind(')') + 2));
        char state;
        pid_t parent = 0;
        fields >> state >> parent;
        if (parent == drivers[0]) browser = pid;
    }
    ASSERT_GT(browser, 0);
    ASSERT_EQ(::kill(browser, SIGKILL), 0);
    ASSERT_TRUE(engine.wait_for_worker(600s));
    const auto lines = log.lines();
    EXPECT_EQ(log.count_starting("Browser lost"), 1) << ::testing::PrintToString(lines);
    EXPECT_EQ(log.count_starting("Data Extracted for MC Number "), 8);
    EXPECT_EQ(log.count_starting("MC Number 22"), 0) << "no number failed or hung";
    expect_one_ending_per_number(lines, 2200, 8);
    EXPECT_TRUE(lines[lines.size() - 5].ends_with(" 1 browser restarts."))
        << lines[lines.size() - 5];
    EXPECT_EQ(engine.outcome(), RunOutcome::Completed);
}

}  // namespace
}  // namespace quellvar
