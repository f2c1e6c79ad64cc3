// Whole range walks with the real browser against the fake FMCSA site.
#include "csv_reader.hpp"
#include "engine_fixture.hpp"
#include "files/csv_writer.hpp"
#include "recording_proxy.hpp"
#include "site/mc_number.hpp"

#include <thread>

#include "webdriver/driver.hpp"

namespace quellvar {
namespace {

using namespace std::chrono_literals;
using testing::Failure;
using testing::FakeCarrier;
using testing::FakeFmcsaSite;

// Twenty-one is one more than the engine's default batch, so the walk needs both kinds of write: a
// batch after the 20th record and a final one that takes in the last.
TEST_F(EngineRunTest, TwentyOneCarriersWriteABatchAndAFinalWorkbook) {
    FakeFmcsaSite site(testing::make_carriers(1234, 21));
    ScraperEngine engine(log.callback(), options_for(site.safer_url(), site.open_data_url()));
    run(engine, 1234, 21);

    const auto lines = log.lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "--- Starting Scraper ---");
    // The opening start time has no trailing space, while the start time among the closing lines
    // has one; that is how the two are told apart.
    EXPECT_TRUE(lines[1].starts_with("Start time: ") && !lines[1].ends_with(" ")) << lines[1];
    // MC numbers are padded to seven digits in the log, and the place in the run counts from 1.
    EXPECT_EQ(lines[2], "Processing MC Number: 0001234. Number 1 of 21");
    EXPECT_EQ(log.count_starting("Processing MC Number: "), 21);
    EXPECT_EQ(log.count_starting("Data Extracted for MC Number "), 21);
    EXPECT_EQ(log.count_starting("WRITING BATCH TO EXCEL WORKBOOK."), 1);
    EXPECT_TRUE(log.contains("FINAL WRITE TO EXCEL WORKBOOK. TOTAL 21 ENTRIES."));
    expect_closing_lines(lines);
    // Each write reports only the records added since the last one: 20 with the batch, then 1 with
    // the final write, not 20 and 21.
    EXPECT_EQ(reported_counts(), (std::vector<int>{20, 1}));
    EXPECT_TRUE(
        log.contains("Summary: 21 of 21 MC numbers walked, 21 records, 0 without data, "
                     "0 failed, 0 browser restarts."));
    EXPECT_EQ(engine.outcome(), RunOutcome::Completed);

    // The rows are the carriers, in order, field for field.
    expect_site_carriers(testing::read_xlsx(workbook()), site);
    EXPECT_FALSE(engine.is_running());
}

// Asked for, a CSV stands beside the workbook after every write, holding the
// records that the workbook has just taken, field for field.
TEST_F(EngineRunTest, ACsvBesideTheWorkbookHoldsItsRecordsAfterEveryWrite) {
    auto carriers = testing::make_carriers(300, 7);
    // MC 302 gives no record, so seven numbers make six records. This keeps the count of numbers
    // walked apart from the count of records in the checks below.
    carriers[2].failure = Failure::RecordNotFound;
    FakeFmcsaSite site(carriers);
    auto options = options_for(site.safer_url(), site.open_data_url());
    options.batch_size = 3;
    std::mutex mutex;
    // The records each write gave the workbook, and the rows of the CSV
    // beside it right after.
    std::vector<std::pair<std::size_t, std::size_t>> writes;
    ScraperEngine engine(log.callback(), options, [&](const RunEvent& event) {
        // The engine sends other kinds of event through the same callback; they are passed over.
        const auto* written = std::get_if<WorkbookWritten>(&event);
        if (!written) return;
        // The CSV is read inside the callback, before the run can go on, because a later write
        // would replace what this one left.
        const auto rows = testing::read_csv_with_python(csv_path_for(written->path));
        // The callback runs while the test thread waits for the worker, so the list is guarded.
        // After run() has returned the worker has ended, and the list is read without the lock.
        std::lock_guard lock(mutex);
        // The CSV's first row holds the headings, so it is taken off before the rows are compared
        // with the records.
        writes.emplace_back(written->records, rows.size() - 1);
    });
    run(engine, 300, 7, RunOptions{.csv = true});
    EXPECT_EQ(engine.outcome(), RunOutcome::Completed);
    // With a batch of three, the first write comes after 300, 301 and 303, the second after 304,
    // 305 and 306. The final write then adds nothing new but still writes the whole set of six,
    // and the CSV must follow it.
    EXPECT_EQ(writes, (std::vector<std::pair<std::size_t, std::size_t>>{{3, 3}, {6, 6}, {6, 6}}));

    const auto book = testing::read_xlsx(workbook());
    const auto rows = testing::read_csv_with_python(dir / "leads.csv");
    ASSERT_EQ(static_cast<int>(rows.size()) - 1, data_rows(book));
    for (std::size_t r = 1; r < rows.size(); ++r) {
        ASSERT_EQ(rows[r].size(), CARRIER_FIELD_COUNT);
        for (std::size_t f = 0; f < CARRIER_FIELD_COUNT; ++f) {
            // CSV row 1 is the first record and stands in sheet row 5, which cell_ref counts as
            // row 4: hence r + 3.
            const auto cell =
                book.cells.find(testing::cell_ref(static_cast<int>(r) + 3, static_cast<int>(f)));
            // A cell missing from the sheet and a cell without text both count as empty, which is
            // how the CSV shows a field without a value.
            const std::string text = cell == book.cells.end() ? "" : cell->second.text.value_or("");
            EXPECT_EQ(testing::unguarded(rows[r][f]), text)
                << "row " << r << " " << CARRIER_FIELD_NAMES[f];
        }
    }
}

// With the program's own browser arguments (and only the sandbox dropped,
// as tests must), a run through the user's proxy asks no one but the site
// and the open-data service for anything. Chrome never sends loopback
// addresses through a proxy, so the browser reaches the test site directly:
// any request it sends to the proxy is one of Chrome's own. The officer
// lookups go through the proxy (and meet its 502, which the run survives).
TEST_F(EngineRunTest, ThroughAProxyTheBrowserMakesNoRequestOfItsOwn) {
    FakeFmcsaSite site(testing::make_carriers(820, 4));
    testing::RecordingProxy proxy;
    auto options = options_for(site.safer_url(), site.open_data_url());
    // The assignment replaces the arguments from test_driver_options instead of adding to them;
    // otherwise switches meant for tests could hide requests that the program's own set lets
    // through. The profile stays in the test's folder.
    options.driver.extra_chrome_args = {"--no-sandbox",
                                        "--user-data-dir=" + (dir / "profile").string()};
    ScraperEngine engine(log.callback(), options);
    run(engine, 820, 4, RunOptions{.proxy = "127.0.0.1:" + std::to_string(proxy.port())});

    EXPECT_EQ(engine.outcome(), RunOutcome::Completed) << log.text();
    EXPECT_EQ(log.count_starting("Data Extracted for MC Number "), 4) << log.text();
    // A plain HTTP request reaches a proxy with its full address in the request line, so an
    // officer lookup starts with GET and the open-data address. A CONNECT for a tunnel, or a GET
    // for another host, fails here.
    for (const auto& line : proxy.request_lines()) {
        EXPECT_TRUE(line.starts_with("GET " + site.open_data_url() + "/")) << line;
    }
}

// Beside its lines the run tells a front end what happens as typed events,
// each in its place among the lines.
TEST_F(EngineRunTest, EventsTellTheRunInTheOrderOfItsLines) {
    auto carriers = testing::make_carriers(90, 3);
    carriers[1].failure = testing::Failure::RecordNotFound;
    FakeFmcsaSite site(carriers);
    std::mutex mutex;
    // Lines and events go into one list under one lock, because the test is about their order
    // relative to each other. Two separate lists would lose it.
    std::vector<std::variant<std::string, RunEvent>> told;
    auto keep = [&](auto item) {
        std::lock_guard lock(mutex);
        told.emplace_back(std::move(item));
    };
    ScraperEngine engine([&](const std::string& line) { keep(line); },
                         options_for(site.safer_url(), site.open_data_url()),
                         [&](const RunEvent& event) { keep(event); });
    run(engine, 90, 3);
    EXPECT_EQ(engine.outcome(), RunOutcome::Completed);

    // What came right after a line that starts with `prefix`.
    auto after = [&](const std::string& prefix) -> const RunEvent* {
        // Stopping one short of the end keeps told[i + 1] in range, also when the list is empty.
        for (std::size_t i = 0; i + 1 < told.size(); ++i) {
            const auto* line = std::get_if<std::string>(&told[i]);
            // Only the first matching line counts. If another line follows it instead of an event,
            // get_if gives null, the same answer as for a line never found, so callers test the
            // pointer before using it.
            if (line && line->starts_with(prefix)) return std::get_if<RunEvent>(&told[i + 1]);
        }
        return nullptr;
    };
    const auto* started = after("Start time: ");
    ASSERT_TRUE(started && std::holds_alternative<RunStarted>(*started));
    EXPECT_EQ(std::get<RunStarted>(*started).request, request(90, 3));
    // Nothing was left in the folder to resume, so the run begins with no number walked.
    EXPECT_EQ(std::get<RunStarted>(*started).already_walked, 0u);
    for (std::uint64_t mc = 90; mc < 93; ++mc) {
        SCOPED_TRACE(mc);
        const auto* number = after("Processing MC Number: " + padded_mc(mc));
        ASSERT_TRUE(number && std::holds_alternative<NumberStarted>(*number));
        // Places count from 1: MC 90 is place 1 and MC 92 is place 3.
        EXPECT_EQ(std::get<NumberStarted>(*number).place, mc - 89);
        EXPECT_EQ(std::get<NumberStarted>(*number).browser, 1);
        EXPECT_FALSE(std::get<NumberStarted>(*number).again);
    }
    std::vector<std::pair<std::uint64_t, NumberEnd>> endings;
    std::vector<BrowserState> browser;
    std::vector<WorkbookWritten> written;
    for (const auto& item : told) {
        const auto* event = std::get_if<RunEvent>(&item);
        if (!event) continue;
        // An event holds one kind at a time, so at most one of these three tests succeeds; the
        // other kinds are left out of the lists.
        if (const auto* ended = std::get_if<NumberEnded>(event))
            endings.emplace_back(ended->mc, ended->outcome);
        if (const auto* changed = std::get_if<BrowserChanged>(event))
            browser.push_back(changed->state);
        if (const auto* workbook = std::get_if<WorkbookWritten>(event))
            written.push_back(*workbook);
    }
    EXPECT_EQ(endings,
              (std::vector<std::pair<std::uint64_t, NumberEnd>>{
                  {90, NumberEnd::Record}, {91, NumberEnd::Skipped}, {92, NumberEnd::Record}}));
    // One start and no restart: the skipped number 91 must not cost the run its browser.
    EXPECT_EQ(browser, (std::vector<BrowserState>{BrowserState::Starting, BrowserState::Ready}));
    // Two records do not fill a batch, so the only write is the final one.
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].path, workbook());
    EXPECT_EQ(written[0].records, 2u);
    EXPECT_TRUE(written[0].final);
    // The summary and the four closing lines are the last five entries, so the end event is the
    // sixth from the end. In a list of 30 the lines hold places 25 to 29 and the event 24.
    const auto* ended = std::get_if<RunEvent>(&told.at(told.size() - 6));
    ASSERT_TRUE(ended && std::holds_alternative<RunEnded>(*ended)) << "just before the summary";
    EXPECT_EQ(std::get<RunEnded>(*ended).outcome, RunOutcome::Completed);
    // Three numbers walked, of which 90 and 92 gave records and 91 was skipped; nothing failed and
    // no browser was restarted.
    EXPECT_EQ(std::get<RunEnded>(*ended).counts, (RunCounts{3, 2, 1, 0, 0}));
}

// Half of the 22 carriers lack something a record needs, and five of the others have faults that a
// record survives. The log must tell each carrier's story on its own, so a skip may not disturb
// the number after it.
TEST_F(EngineRunTest, SkipsAreLoggedAndOnlyTheFinalWriteHappens) {
    auto carriers = testing::make_carriers(500, 22);
    const std::vector<Failure> failures = {
        Failure::RecordNotFound,
        Failure::NoUsdotStatus,
        Failure::NoOtherInformation,
        Failure::NoSmsResultsLink,
        Failure::SmsSimpleSearch,
        Failure::NoRegistrationLink,
        Failure::RegistrationLinkCovered,
        Failure::NoLegalName,
        Failure::NoTelephone,
        Failure::NoOperationChecked,
        Failure::VehicleRowMissingCell,
    };
    // The eleven failures take the even places 0 to 20, so each skipped carrier is followed by one
    // that must still give a record. The fourth failure, for example, falls on place 6, MC 506.
    for (std::size_t i = 0; i < failures.size(); ++i) carriers[i * 2].failure = failures[i];
    // These five stand on odd places and still give a record. With the six odd places left without
    // a fault they make up the 11 records expected below.
    carriers[1].failure = Failure::NoAddress;
    carriers[3].failure = Failure::BadVehicleCount;
    carriers[5].failure = Failure::OfficerLookupFails;
    carriers[7].failure = Failure::RegistrationLinkNeedsScroll;
    carriers[9].failure = Failure::NoMcs150Date;
    FakeFmcsaSite site(carriers);
    auto options = options_for(site.safer_url(), site.open_data_url());
    options.wait_limit = 3s;  // the skips that wait for a missing link or field
    ScraperEngine engine(log.callback(), options);
    run(engine, 500, 22);

    // Each carrier's lines, between its "Processing" line and the next.
    const auto lines = log.lines();
    // Lines before the first "Processing" line belong to no carrier and are dropped, as are the
    // write lines, which belong to the run as a whole.
    std::vector<std::vector<std::string>> per_carrier;
    for (const auto& line : lines) {
        if (line.starts_with("Processing MC Number: ")) {
            per_carrier.emplace_back();
        } else if (!per_carrier.empty() && !line.starts_with("FINAL WRITE") &&
                   !line.starts_with("WRITING BATCH")) {
            per_carrier.back().push_back(line);
        }
    }
    ASSERT_EQ(per_carrier.size(), 22u);
    // No further "Processing" line ends the last group, so it has also collected the five lines
    // that close the run.
    per_carrier.back().resize(per_carrier.back().size() - 5);  // summary and closing lines
    for (std::size_t i = 0; i < 22; ++i) {
        const auto expected = testing::expected_lines(site.carriers()[i]);
        const auto& actual = per_carrier[i];
        // The sizes must agree before the lines are compared one by one, since the loop below
        // indexes both lists with the same k.
        ASSERT_EQ(actual.size(), expected.size())
            << "MC " << 500 + i << ": " << ::testing::PrintToString(actual);
        for (std::size_t k = 0; k < expected.size(); ++k) {
            EXPECT_TRUE(testing::line_matches(expected[k], actual[k]))
                << "MC " << 500 + i << ": expected [" << expected[k] << "] got [" << actual[k]
                << "]";
        }
    }
    EXPECT_EQ(log.count_starting("Data Extracted for MC Number "), 11);
    // Twenty-two numbers are walked but only 11 records gathered. A batch fills by records, not by
    // numbers walked, so it never gets full here.
    EXPECT_EQ(log.count_starting("WRITING BATCH"), 0);
    EXPECT_TRUE(log.contains("FINAL WRITE TO EXCEL WORKBOOK. TOTAL 11 ENTRIES."));
    EXPECT_EQ(reported_counts(), std::vector<int>{11});
    EXPECT_EQ(data_rows(testing::read_xlsx(workbook())), 11);
    EXPECT_TRUE(
        log.contains("Summary: 22 of 22 MC numbers walked, 11 records, 11 without data, "
                     "0 failed, 0 browser restarts."))
        << ::testing::PrintToString(lines);
}

// Windows that the pages open by themselves are blocked, and a result
// page's alert is dismissed and told: each carrier gets its record, and the
// next carrier starts from the query window.
TEST_F(EngineRunTest, WindowsThePagesOpenAreBlockedAndAlertsDismissed) {
    // The faults stand at 601, 602 and 603 with a plain carrier on either side. Each number that
    // follows a fault shows whether the browser was left on the query window.
    auto carriers = testing::make_carriers(600, 5);
    carriers[1].failure = Failure::ExtraWindow;
    carriers[2].failure = Failure::SnapshotAlert;
    carriers[3].failure = Failure::ExtraWindow;
    FakeFmcsaSite site(carriers);
    ScraperEngine engine(log.callback(), options_for(site.safer_url(), site.open_data_url()));
    run(engine, 600, 5);

    std::vector<std::vector<std::string>> per_carrier;
    for (const auto& line : log.lines()) {
        if (line.starts_with("Processing MC Number: ")) {
            per_carrier.emplace_back();
        } else if (!per_carrier.empty() && !line.starts_with("FINAL WRITE")) {
            // As in the test above, a carrier's lines are gathered up to the next "Processing"
            // line. Five records do not fill a batch, so the final write is the only write line to
            // leave out.
            per_carrier.back().push_back(line);
        }
    }
    ASSERT_EQ(per_carrier.size(), 5u);
    per_carrier.back().resize(per_carrier.back().size() - 5);  // summary and closing lines
    for (std::size_t i = 0; i < 5; ++i) {
        const auto expected = testing::expected_lines(site.carriers()[i]);
        // The expected lines come from the carrier's own fault, so the dismissed alert of MC 602
        // has to appear in its group and in no other.
        ASSERT_EQ(per_carrier[i].size(), expected.size())
            << "MC " << 600 + i << ": " << ::testing::PrintToString(per_carrier[i]);
        for (std::size_t k = 0; k < expected.size(); ++k) {
            EXPECT_TRUE(testing::line_matches(expected[k], per_carrier[i][k]))
                << "MC " << 600 + i << ": expected [" << expected[k] << "] got ["
                << per_carrier[i][k] << "]";
        }
    }
    EXPECT_EQ(data_rows(testing::read_xlsx(workbook())), 5);
    int surveys = 0;
    // The comparison adds 1 for each request to the survey page. None at all means that the window
    // was stopped before it loaded, not closed afterwards.
    for (const auto& request : site.sms().requests()) surveys += request.path == "/SMS/Survey.aspx";
    EXPECT_EQ(surveys, 0) << "a window the page opened by itself";
}

TEST_F(EngineRunTest, CountZeroPreparesTheBrowserAndWritesNothing) {
    FakeFmcsaSite site(testing::make_carriers(1, 1));
    ScraperEngine engine(log.callback(), options_for(site.safer_url(), site.open_data_url()));
    run(engine, 1, 0);
    const auto lines = log.lines();
    // Two opening lines, the summary and four closing lines; with nothing to walk, no other line
    // comes between them.
    ASSERT_EQ(lines.size(), 7u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0], "--- Starting Scraper ---");
    EXPECT_EQ(lines[2],
              "Summary: 0 of 0 MC numbers walked, 0 records, 0 without data, "
              "0 failed, 0 browser restarts.");
    EXPECT_EQ(engine.outcome(), RunOutcome::Completed);
    expect_closing_lines(lines);
    // A run without records leaves no workbook behind, not even an empty one.
    EXPECT_FALSE(std::filesystem::exists(workbook()));
    int query_page_loads = 0;
    for (const auto& request : site.safer().requests()) {
        query_page_loads += request.path == "/CompanySnapshot.aspx" ? 1 : 0;
    }
    // The query page is loaded once although no number follows: the browser is made ready before
    // the engine looks at the range.
    EXPECT_EQ(query_page_loads, 1);
    EXPECT_TRUE(reported_counts().empty());
}

TEST_F(EngineRunTest, StopFinishesTheCurrentNumberThenWritesAndCloses) {
    FakeFmcsaSite site(testing::make_carriers(100, 10));
    ScraperEngine engine(log.callback(), options_for(site.safer_url(), site.open_data_url()));
    // The extension in capitals is recognised, so no second one is added to the name.
    engine.start(request(100, 10, {}, "Leads.XLSX"));
    // Waiting for the "Processing" line, not for the finished record, puts the stop in the middle
    // of the fifth number.
    ASSERT_TRUE(log.wait_for("Processing MC Number: 0000104.", 300s)) << log.text();
    engine.stop();
    // The stopped worker is still inside its MC number: no second run.
    engine.start(request(1, 1, {}, "other"));
    ASSERT_TRUE(engine.wait_for_worker(300s));
    const auto lines = log.lines();
    EXPECT_EQ(log.count_starting("Scraper is already running!"), 1);
    // Numbers 100 to 104 were begun. The stop lets 104 finish and keeps 105 from starting, so the
    // final write has five entries, not four.
    EXPECT_EQ(log.count_starting("Processing MC Number: "), 5);
    auto stopped = std::find(lines.begin(), lines.end(), "Process stopped by user.");
    ASSERT_NE(stopped, lines.end());
    // The records are saved directly after the stop is told, before any closing line.
    EXPECT_EQ(*(stopped + 1), "FINAL WRITE TO EXCEL WORKBOOK. TOTAL 5 ENTRIES.");
    expect_closing_lines(lines);
    EXPECT_TRUE(std::filesystem::exists(dir / "Leads.XLSX")) << "the name is kept as typed";
    EXPECT_FALSE(std::filesystem::exists(dir / "other.xlsx"));
    EXPECT_EQ(reported_counts(), std::vector<int>{5});
    EXPECT_EQ(engine.outcome(), RunOutcome::Stopped);

    // A stop during the last number ends the loop without the stop line,
    // and the engine can start again.
    LogSink second;
    ScraperEngine again(second.callback(), options_for(site.safer_url(), site.open_data_url()));
    // Another file name, so neither the workbook nor the journal of the stopped run above comes
    // into play.
    again.start(request(100, 2, {}, "leads.xls"));
    // 101 is the last of two numbers, so this stop arrives when no further number is left to hold
    // back.
    ASSERT_TRUE(second.wait_for("Processing MC Number: 0000101.", 300s));
    again.stop();
    ASSERT_TRUE(again.wait_for_worker(300s));
    EXPECT_FALSE(second.contains("Process stopped by user."));
    EXPECT_TRUE(second.contains("FINAL WRITE TO EXCEL WORKBOOK. TOTAL 2 ENTRIES."));
    // Only .xlsx counts as the workbook's extension; a name ending in .xls gets it added.
    EXPECT_TRUE(std::filesystem::exists(dir / "leads.xls.xlsx"));
    EXPECT_EQ(again.outcome(), RunOutcome::Completed) << "both MC numbers were walked";
}

TEST_F(EngineRunTest, RunsThatCannotBeginEndOnTheirOwnRoad) {
    // One site serves all three roads. Only the last gets as far as its query page, where the
    // missing radio button ends the run.
    FakeFmcsaSite no_radio(testing::make_carriers(1, 2), {.mc_mx_radio = false});
    struct Road {
        std::string name;
        std::string safer_url;
        bool break_driver;
        std::string last_before_closing;  // empty: no closing lines at all
        RunOutcome outcome;
    };
    // Each road fails one step later than the one before: no driver, then a browser that cannot
    // reach the page, then a page that lacks what the run needs.
    const std::vector<Road> roads = {
        {"no driver", no_radio.safer_url(), true, "", RunOutcome::NoBrowser},
        {"query page unreachable", "http://127.0.0.1:" + std::to_string(testing::closed_port()),
         false, "Engine Crashed: ", RunOutcome::QueryPageFailed},
        {"no MC/MX radio", no_radio.safer_url(), false,
         "Initialization failed: ", RunOutcome::QueryPageFailed},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        // Each road a new run: the unfinished journal of the last would
        // otherwise be resumed.
        std::filesystem::remove(dir / "leads.xlsx.journal");
        // A sink of its own for each road, so that the line numbers below count from this run's
        // first line.
        LogSink sink;
        auto options = options_for(road.safer_url, no_radio.open_data_url());
        // Both the given path and the provisioner's list of versions are put out of reach; with
        // only one of them broken, a driver might still be found.
        if (road.break_driver) {
            options.driver.chromedriver = dir / "no-such-chromedriver";
            options.driver.provisioner.versions_url =
                "http://127.0.0.1:" + std::to_string(testing::closed_port()) + "/versions.json";
        }
        ScraperEngine engine(sink.callback(), options);
        engine.start(request(1, 2));
        ASSERT_TRUE(engine.wait_for_worker(300s));
        const auto lines = sink.lines();
        EXPECT_FALSE(engine.is_running());
        EXPECT_EQ(sink.count_starting("Processing"), 0);
        EXPECT_FALSE(std::filesystem::exists(workbook()));
        EXPECT_EQ(engine.outcome(), road.outcome);
        // Without a browser the run ends at its error line: two opening lines and the error, with
        // no summary after it.
        if (road.last_before_closing.empty()) {
            ASSERT_EQ(lines.size(), 3u) << ::testing::PrintToString(lines);
            EXPECT_TRUE(lines[2].starts_with("Driver Error: ")) << lines[2];
            continue;
        }
        // Two opening lines, the error and the five lines that end a run which had its browser.
        ASSERT_EQ(lines.size(), 8u) << ::testing::PrintToString(lines);
        EXPECT_TRUE(lines[2].starts_with(road.last_before_closing)) << lines[2];
        expect_closing_lines(lines);
    }
}

TEST_F(EngineRunTest, LostQueryWindowRestartsTheBrowser) {
    auto carriers = testing::make_carriers(700, 3);
    // The fault hits the middle number, so there is one carrier before the loss and one after it
    // to try the new browser on.
    carriers[1].failure = Failure::OriginalWindowLost;
    FakeFmcsaSite site(carriers);
    ScraperEngine engine(log.callback(), options_for(site.safer_url(), site.open_data_url()));
    run(engine, 700, 3);
    EXPECT_TRUE(log.contains("Original window lost. Restarting driver."));
    EXPECT_EQ(log.count_starting("Data Extracted for MC Number "), 2);
    EXPECT_TRUE(log.contains("Data Extracted for MC Number 702")) << "the fresh browser works";
    // MC 701 counts as walked and failed. It is not tried again in the new browser, which leaves
    // the records of 700 and 702.
    EXPECT_TRUE(
        log.contains("Summary: 3 of 3 MC numbers walked, 2 records, 0 without data, "
                     "1 failed, 1 browser restarts."));
    EXPECT_EQ(engine.outcome(), RunOutcome::Completed);
}

TEST_F(EngineRunTest, CloseForExitWritesWhatWasGatheredAndLeavesNoBrowser) {
    FakeFmcsaSite site(testing::make_carriers(300, 8));
    auto engine = std::make_unique<ScraperEngine>(
        log.callback(), options_for(site.safer_url(), site.open_data_url()));
    engine->start(request(300, 8));
    ASSERT_TRUE(log.wait_for("Data Extracted for MC Number 301", 300s));
    EXPECT_TRUE(engine->close());
    // close() returns only when the worker has ended, so the log and the workbook can be read
    // below without further waiting.
    EXPECT_FALSE(engine->worker_alive());
    EXPECT_TRUE(log.contains("!!! FORCE SHUTDOWN INITIATED !!!"));
    EXPECT_TRUE(log.contains("--- Task Finished ---"));
    // The number under way may still finish before the worker ends, so the total is taken from the
    // log rather than set to two.
    const int gathered = log.count_starting("Data Extracted for MC Number ");
    EXPECT_GE(gathered, 2);
    EXPECT_TRUE(log.contains("FINAL WRITE TO EXCEL WORKBOOK. TOTAL " + std::to_string(gathered) +
                             " ENTRIES."));
    EXPECT_EQ(data_rows(testing::read_xlsx(workbook())), gathered);
    EXPECT_EQ(engine->outcome(), RunOutcome::Stopped);
    // Destroying an engine that is already closed must work too, so it is done here within the
    // test.
    engine.reset();
}

// Closing while a browser is starting, the run's first or a restart after a
// lost window: the start is called off at once, nothing is left running, and
// the run ends as a stopped one, saving what it had gathered.
TEST_F(EngineRunTest, CloseDuringABrowserStartCallsItOffAndLeavesNothing) {
    const std::string chromedriver = webdriver::find_chromedriver().string();
    struct Case {
        const char* name;
        bool slow_browser;     // else a slow ChromeDriver
        // The script counts its starts in a file. With 2 here, the first start finds no file,
        // counts 1 and goes straight on to the real program; the second counts 2, leaves its sign
        // and sleeps.
        int slow_from_start;   // the first start that is slow
        std::size_t gathered;  // records before the close
    };
    // In the last case 700 is gathered by the first browser, 701 loses its window, and the close
    // falls into the restart: one record. In the other two the close comes before any number is
    // walked.
    const Case cases[] = {
        {"ChromeDriver starting", false, 1, 0},
        {"the browser starting", true, 1, 0},
        {"ChromeDriver restarting after a lost window", false, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so that the count of starts begins again at zero.
        testing::TempDir scripts;
        // The script creates this file just before it sleeps, which tells the test that the slow
        // start is under way.
        const auto started = scripts / "slow-start";
        // Counts its starts and sleeps, in the process group of the start
        // under way, from the given start on.
        const std::string slow = "n=$(cat " + (scripts / "starts").string() +
                                 " 2>/dev/null || echo 0)\n"
                                 "n=$((n + 1)); echo $n > " +
                                 (scripts / "starts").string() +
                                 "\n"
                                 "if [ $n -ge " +
                                 std::to_string(c.slow_from_start) + " ]; then touch " +
                                 started.string() + "; sleep 120; fi\n";
        // The site's addresses are filled in further down, once this case's site exists.
        auto options = options_for("", "");
        if (c.slow_browser) {
            // exec puts the real browser in the place of the shell, under the same process id, and
            // "$@" hands on the arguments unchanged.
            scripts.write("chromium", "#!/bin/sh\n" + slow + "exec /usr/bin/chromium \"$@\"\n");
            std::filesystem::permissions(scripts / "chromium", std::filesystem::perms::owner_all);
            options.driver.chrome_binary = scripts / "chromium";
        } else {
            scripts.write("chromedriver",
                          "#!/bin/sh\n" + slow + "exec " + chromedriver + " \"$@\"\n");
            std::filesystem::permissions(scripts / "chromedriver",
                                         std::filesystem::perms::owner_all);
            options.driver.chromedriver = scripts / "chromedriver";
        }
        // Child processes inherit the environment, so the mark set on the driver's service is also
        // carried by the script, its sleep and the browser. That is how leftovers of this case are
        // found and other browsers on the machine are left out.
        const std::string mark = testing::unique_mark("QUELLVAR_ENGINE_TEST");
        options.driver.service.environment.push_back(mark);
        auto carriers = testing::make_carriers(700, 3);
        carriers[1].failure = Failure::OriginalWindowLost;
        FakeFmcsaSite site(carriers);
        options.safer_url = site.safer_url();
        options.open_data_url = site.open_data_url();
        // The cases share one folder. A workbook left by another case would spoil the check below
        // that nothing was written.
        std::filesystem::remove(workbook());
        std::filesystem::remove(dir / "leads.xlsx.journal");  // no resume of the last case

        LogSink sink;
        ScraperEngine engine(sink.callback(), options);
        engine.start(request(700, 3));
        const auto deadline = std::chrono::steady_clock::now() + 300s;
        // The wait ends at the sign or at the deadline; the assertion after it tells which of the
        // two it was.
        while (!std::filesystem::exists(started) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(50ms);
        ASSERT_TRUE(std::filesystem::exists(started)) << ::testing::PrintToString(sink.lines());
        // The sign is set before the sleep begins, so a short pause lets the script get into it.
        std::this_thread::sleep_for(300ms);
        ASSERT_TRUE(engine.worker_alive());

        const auto closing = std::chrono::steady_clock::now();
        EXPECT_TRUE(engine.close());
        // The script sleeps for 120 seconds, so a close that waited for the start to end would go
        // far past ten.
        EXPECT_LT(std::chrono::steady_clock::now() - closing, 10s) << "not called off";
        EXPECT_TRUE(testing::no_process_carrying(mark, 5s))
            << testing::describe_processes_carrying(mark);

        const auto lines = sink.lines();
        // A start that was called off is told as a stop by the user, not as a driver that failed.
        EXPECT_EQ(sink.count_starting("Driver Error"), 0) << ::testing::PrintToString(lines);
        EXPECT_TRUE(sink.contains("Process stopped by user.")) << ::testing::PrintToString(lines);
        // The closing lines come even in the first two cases, where the run never got a working
        // browser.
        expect_closing_lines(lines);
        EXPECT_EQ(engine.outcome(), RunOutcome::Stopped);
        EXPECT_EQ(static_cast<std::size_t>(sink.count_starting("Data Extracted for MC Number ")),
                  c.gathered);
        // What was gathered before the lost window must still reach the workbook, although the
        // close fell into the restart. With no records there is no workbook at all.
        if (c.gathered > 0) {
            EXPECT_TRUE(sink.contains("Original window lost. Restarting driver."));
            EXPECT_EQ(static_cast<std::size_t>(data_rows(testing::read_xlsx(workbook()))),
                      c.gathered);
        } else {
            EXPECT_FALSE(std::filesystem::exists(workbook()));
        }
    }
}

TEST_F(EngineRunTest, EngineDroppedMidRunLetsTheWorkerFinish) {
    FakeFmcsaSite site(testing::make_carriers(900, 3));
    {
        // The site and the log are declared outside this block because the worker goes on using
        // them after the engine object is gone.
        ScraperEngine engine(log.callback(), options_for(site.safer_url(), site.open_data_url()));
        engine.start(request(900, 3));
        ASSERT_TRUE(log.wait_for("Processing MC Number: 0000900.", 300s));
    }
    // The test must wait here, since its end would destroy the site and the log under a worker
    // still running.
    ASSERT_TRUE(log.wait_for("--- Task Finished ---", 300s));
    // Dropping the engine is not a stop: 901 and 902, not yet begun when the block was left, are
    // walked as well.
    EXPECT_EQ(log.count_starting("Data Extracted for MC Number "), 3);
}

}  // namespace
}  // namespace quellvar
