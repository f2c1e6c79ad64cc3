// Runs with several browsers side by side: the same workbook as one browser,
// the lines of each MC number together, a stop, a lost browser, the pace.
#include <signal.h>

#include <atomic>
#include <future>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <variant>

#include "engine_fixture.hpp"
#include "site/mc_number.hpp"

namespace quellvar {
namespace {

using testing::FakeFmcsaSite;

class EngineWorkersTest : public EngineRunTest {
  protected:
    // Options for a run of the fake site, restarting browsers quickly.
    ScraperEngine::Options quick_restarts(const FakeFmcsaSite& site) {
        auto options = options_for(site.safer_url(), site.open_data_url());
        options.restart_pause = 100ms;
        return options;
    }

    // Rows from row 5 on, column A.
    std::vector<std::string> mc_column(const std::string& name) const {
        const auto book = testing::read_xlsx(dir / (name + ".xlsx"));
        std::vector<std::string> mcs;
        for (int row : book.row_numbers) {
            auto cell = book.cells.find("A" + std::to_string(row));
            if (row >= 5 && cell != book.cells.end() && cell->second.text)
                mcs.push_back(*cell->second.text);
        }
        return mcs;
    }

    // Every browser opens the query page once, when it has started: on a
    // busy machine the last may still be starting when the first has a
    // record. True once `browsers` have.
    static bool wait_for_query_pages(const FakeFmcsaSite& site, long browsers) {
        const auto deadline = std::chrono::steady_clock::now() + 300s;
        for (;;) {
            const auto requests = site.safer().requests();
            const long opened = std::count_if(requests.begin(), requests.end(), [](const auto& r) {
                return r.path == "/CompanySnapshot.aspx";
            });
            if (opened >= browsers) return opened == browsers;
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(50ms);
        }
    }

    int reported_total() const {
        int total = 0;
        for (int count : reported_counts()) total += count;
        return total;
    }
};

// The MC number a "Processing MC Number: 0000123. Number ..." line announces.
std::optional<std::uint64_t> announced(const std::string& line) {
    static const std::string prefix = "Processing MC Number: ";
    if (!line.starts_with(prefix)) return std::nullopt;
    return std::stoull(line.substr(prefix.size(), line.find('.') - prefix.size()));
}

// Lines of the run as a whole, which never belong inside an MC number's lines.
bool is_run_line(const std::string& line) {
    for (const char* prefix : {"WRITING BATCH", "FINAL WRITE", "Process stopped by user.", "!!! ",
                               "Chrome Driver closed", "Workbook write skipped", "Summary: "}) {
        if (line.starts_with(prefix)) return true;
    }
    return false;
}

// Every MC number's lines, from its "Processing" line to the line that ends
// it, come one after the other; each MC number is announced and ended once.
void expect_numbers_told_together(const std::vector<std::string>& lines, std::uint64_t first,
                                  std::uint64_t count) {
    std::map<std::uint64_t, int> announcements, endings;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        auto mc = announced(lines[i]);
        if (!mc) continue;
        ++announcements[*mc];
        std::size_t j = i + 1;
        while (j < lines.size() && !testing::ends_number(lines[j], *mc)) {
            EXPECT_FALSE(announced(lines[j]) || is_run_line(lines[j]))
                << "MC " << *mc << "'s lines are broken by: " << lines[j];
            ++j;
        }
        EXPECT_LT(j, lines.size()) << "MC " << *mc << " never ended";
    }
    for (const auto& line : lines) {
        for (std::uint64_t mc = first; mc < first + count; ++mc)
            endings[mc] += testing::ends_number(line, mc) ? 1 : 0;
    }
    for (std::uint64_t mc = first; mc < first + count; ++mc) {
        EXPECT_EQ(announcements[mc], 1) << "MC " << mc;
        EXPECT_EQ(endings[mc], 1) << "MC " << mc;
    }
}

// Three browsers split the range three ways, unevenly, and write what one
// browser writes: every carrier in MC order, field for field (the one-browser
// run checks the same rows), after the same batches.
TEST_F(EngineWorkersTest, SeveralBrowsersWriteTheWorkbookThatOneWrites) {
    FakeFmcsaSite site(testing::make_carriers(3000, 12));
    const int workers = 3;
    // Batches of 5: two batch writes and the final one, from three browsers.
    auto options = quick_restarts(site);
    options.batch_size = 5;
    ScraperEngine engine(log.callback(), options);
    engine.start(request(3000, 12, RunOptions{workers}));
    ASSERT_TRUE(engine.wait_for_worker(600s));
    EXPECT_EQ(engine.outcome(), RunOutcome::Completed);

    expect_site_carriers(testing::read_xlsx(workbook()), site);
    const auto all = log.lines();
    // Every browser took part: each opened its query page.
    const auto requests = site.safer().requests();
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                            [](const auto& r) { return r.path == "/CompanySnapshot.aspx"; }),
              workers);
    for (const auto& line : all) {
        EXPECT_FALSE(line.starts_with("Driver Error") ||
                     line.find("could not be started") != std::string::npos)
            << line;
    }
    expect_numbers_told_together(all, 3000, 12);
    EXPECT_EQ(log.count_starting("WRITING BATCH TO EXCEL WORKBOOK."), 2);
    EXPECT_EQ(reported_total(), 12);
    expect_closing_lines(all);
    EXPECT_TRUE(testing::test_browser_processes(dir.path()).empty());
}

TEST_F(EngineWorkersTest, StopLetsEveryBrowserFinishItsNumberAndTheRunResumes) {
    FakeFmcsaSite site(testing::make_carriers(3100, 14));
    {
        ScraperEngine engine(log.callback(), quick_restarts(site));
        engine.start(request(3100, 14, RunOptions{2}));
        ASSERT_TRUE(log.wait_for("Data Extracted for MC Number 3106", 300s));
        engine.stop();
        ASSERT_TRUE(engine.wait_for_worker(120s));
        EXPECT_EQ(engine.outcome(), RunOutcome::Stopped);
    }
    const auto first = log.lines();
    EXPECT_EQ(log.count_starting("Process stopped by user."), 1);
    // Each MC number announced was also ended: the stop cut none of them.
    int walked = 0;
    for (const auto& line : first) {
        if (auto mc = announced(line)) {
            ++walked;
            EXPECT_EQ(std::count_if(first.begin(), first.end(),
                                    [&](const auto& l) { return testing::ends_number(l, *mc); }),
                      1)
                << "MC " << *mc;
        }
    }
    EXPECT_LT(walked, 14);
    const int extracted = log.count_starting("Data Extracted for MC Number ");
    EXPECT_EQ(static_cast<int>(mc_column("leads").size()), extracted);

    LogSink again;
    ScraperEngine engine(again.callback(), quick_restarts(site));
    engine.start(request(3100, 14, RunOptions{2}));
    ASSERT_TRUE(engine.wait_for_worker(600s));
    EXPECT_EQ(engine.outcome(), RunOutcome::Completed);
    const auto second = again.lines();
    ASSERT_GE(second.size(), 3u);
    EXPECT_TRUE(second[2].starts_with("Resuming leads.xlsx: " + std::to_string(walked) +
                                      " of 14 MC numbers already walked"))
        << second[2];
    std::vector<std::string> both = first;
    both.insert(both.end(), second.begin(), second.end());
    expect_numbers_told_together(both, 3100, 14);
    const auto mcs = mc_column("leads");
    EXPECT_TRUE(std::is_sorted(mcs.begin(), mcs.end()));
    EXPECT_EQ(static_cast<int>(mcs.size()),
              extracted + again.count_starting("Data Extracted for MC Number "));
    EXPECT_LE(reported_total(), static_cast<int>(mcs.size()));
}

// The lines of the run as a whole (a batch write, the stop) come between two
// MC numbers' lines, never inside them, however slowly the log is read.
TEST_F(EngineWorkersTest, BatchAndStopLinesNeverFallInsideAnMcNumbersLines) {
    FakeFmcsaSite site(testing::make_carriers(3600, 45));
    std::optional<ScraperEngine> engine;
    std::thread stopper;
    auto sink = log.callback();
    // A slow reader, as a terminal over a slow link; the stop comes from
    // another thread while an MC number's lines are going out.
    auto slow = [&, sink](const std::string& line) {
        if (line.starts_with("Processing MC Number: 0003612") && !stopper.joinable())
            stopper = std::thread([&] { engine->stop(); });
        std::this_thread::sleep_for(15ms);
        sink(line);
    };
    auto options = quick_restarts(site);
    options.batch_size = 5;  // a batch write well before the stop
    engine.emplace(slow, options);
    engine->start(request(3600, 45, RunOptions{3}));
    ASSERT_TRUE(engine->wait_for_worker(600s));
    if (stopper.joinable()) stopper.join();
    EXPECT_EQ(engine->outcome(), RunOutcome::Stopped);

    const auto lines = log.lines();
    EXPECT_GE(log.count_starting("WRITING BATCH TO EXCEL WORKBOOK."), 1) << log.text();
    EXPECT_EQ(log.count_starting("Process stopped by user."), 1) << log.text();
    std::uint64_t walked = 0;
    for (const auto& line : lines) walked += announced(line) ? 1 : 0;
    expect_numbers_told_together(lines, 3600, 0);
    for (std::uint64_t mc = 3600; mc < 3645; ++mc) {
        const bool told = std::any_of(lines.begin(), lines.end(), [&](const auto& line) {
            return announced(line) == std::optional(mc);
        });
        if (!told) continue;
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [&](const auto& l) { return testing::ends_number(l, mc); }),
                  1)
            << "MC " << mc;
    }
    EXPECT_GE(walked, 6u);
    expect_closing_lines(lines);
}

// Four browsers and a log read slowly, so that finished MC numbers' lines
// queue up behind it: the events do not wait for the lines, and the counts a
// front end shows from them never go back and end as the summary says.
TEST_F(EngineWorkersTest, EventsGoOutAsTheyHappenAndTheirCountsNeverGoBack) {
    FakeFmcsaSite site(testing::make_carriers(3700, 8));
    std::mutex mutex;
    std::vector<RunEvent> events;
    // The lines and, in their place among them, the NumberStarted events.
    std::vector<std::string> told;
    auto sink = log.callback();
    auto slow = [&, sink](const std::string& line) {
        std::this_thread::sleep_for(15ms);
        sink(line);
        std::lock_guard lock(mutex);
        told.push_back(line);
    };
    auto on_event = [&](const RunEvent& event) {
        std::lock_guard lock(mutex);
        events.push_back(event);
        if (const auto* started = std::get_if<NumberStarted>(&event))
            told.push_back("NumberStarted " + std::to_string(started->mc));
    };
    ScraperEngine engine(slow, quick_restarts(site), on_event);
    engine.start(request(3700, 8, RunOptions{4}));
    ASSERT_TRUE(engine.wait_for_worker(600s));
    EXPECT_EQ(engine.outcome(), RunOutcome::Completed);

    ASSERT_GE(events.size(), 2u);
    ASSERT_TRUE(std::holds_alternative<RunStarted>(events.front()));
    const auto& started = std::get<RunStarted>(events.front());
    EXPECT_EQ(started.request, request(3700, 8, RunOptions{4}));
    ASSERT_TRUE(std::holds_alternative<RunEnded>(events.back()));
    int runs_started = 0, runs_ended = 0;
    std::uint64_t progress = 0;
    RunCounts shown;
    for (const auto& event : events) {
        runs_started += std::holds_alternative<RunStarted>(event) ? 1 : 0;
        runs_ended += std::holds_alternative<RunEnded>(event) ? 1 : 0;
        if (const auto* number = std::get_if<NumberStarted>(&event); number && !number->again)
            ++progress;
        EXPECT_LE(progress, 8u);
        const RunCounts* counts = nullptr;
        if (const auto* ended = std::get_if<NumberEnded>(&event)) counts = &ended->counts;
        if (const auto* ended = std::get_if<RunEnded>(&event)) counts = &ended->counts;
        if (!counts) continue;
        EXPECT_GE(counts->walked, shown.walked);
        EXPECT_GE(counts->records, shown.records);
        EXPECT_GE(counts->without_data, shown.without_data);
        EXPECT_GE(counts->failed, shown.failed);
        EXPECT_GE(counts->restarts, shown.restarts);
        shown = *counts;
    }
    EXPECT_EQ(runs_started, 1);
    EXPECT_EQ(runs_ended, 1);
    EXPECT_EQ(progress, 8u);
    const RunCounts& last = std::get<RunEnded>(events.back()).counts;
    EXPECT_EQ(last.walked, 8u);
    EXPECT_TRUE(log.contains("Summary: 8 of 8 MC numbers walked, " + std::to_string(last.records) +
                             " records, " + std::to_string(last.without_data) + " without data, " +
                             std::to_string(last.failed) + " failed, " +
                             std::to_string(last.restarts) + " browser restarts."))
        << log.text();

    // Each MC number is told as started before its lines go out together.
    for (std::uint64_t mc = 3700; mc < 3708; ++mc) {
        const auto event =
            std::find(told.begin(), told.end(), "NumberStarted " + std::to_string(mc));
        const auto line = std::find_if(told.begin(), told.end(), [&](const auto& l) {
            return announced(l) == std::optional(mc);
        });
        EXPECT_LT(event, line) << "MC " << mc;
    }
    expect_numbers_told_together(log.lines(), 3700, 8);
    expect_closing_lines(log.lines());
}

// Closing the program mid-run quits every browser at once and still writes
// what was gathered.
TEST_F(EngineWorkersTest, CloseQuitsEveryBrowserAndKeepsWhatWasGathered) {
    FakeFmcsaSite site(testing::make_carriers(3500, 30));
    ScraperEngine engine(log.callback(), quick_restarts(site));
    engine.start(request(3500, 30, RunOptions{3}));
    ASSERT_TRUE(log.wait_for("Data Extracted for MC Number ", 300s));
    ASSERT_TRUE(wait_for_query_pages(site, 3));
    EXPECT_EQ(testing::test_browser_processes(dir.path(), "chromedriver").size(), 3u);
    const auto closing = std::chrono::steady_clock::now();
    EXPECT_TRUE(engine.close());
    EXPECT_LT(std::chrono::steady_clock::now() - closing, ScraperEngine::CLOSE_LIMIT);
    EXPECT_FALSE(engine.worker_alive());
    EXPECT_EQ(log.count_starting("Chrome Driver closed successfully."), 3);
    const auto lines = log.lines();
    expect_closing_lines(lines);
    std::set<std::string> extracted;
    for (const auto& line : lines) {
        static const std::string prefix = "Data Extracted for MC Number ";
        if (line.starts_with(prefix))
            extracted.insert("MC " + padded_mc(std::stoull(line.substr(prefix.size()))));
    }
    const auto mcs = mc_column("leads");
    EXPECT_EQ(std::set<std::string>(mcs.begin(), mcs.end()), extracted);
    EXPECT_TRUE(testing::test_browser_processes(dir.path()).empty());
}

TEST_F(EngineWorkersTest, ALostBrowserIsReplacedForItsWorkerAlone) {
    FakeFmcsaSite site(testing::make_carriers(3200, 24));
    ScraperEngine engine(log.callback(), quick_restarts(site));
    engine.start(request(3200, 24, RunOptions{2}));
    ASSERT_TRUE(log.wait_for("Data Extracted for MC Number 3206", 300s));
    ASSERT_TRUE(wait_for_query_pages(site, 2));
    const auto drivers = testing::test_browser_processes(dir.path(), "chromedriver");
    ASSERT_EQ(drivers.size(), 2u);
    ASSERT_EQ(::kill(drivers[0], SIGKILL), 0);
    ASSERT_TRUE(engine.wait_for_worker(600s));

    EXPECT_EQ(engine.outcome(), RunOutcome::Completed);
    const auto lines = log.lines();
    EXPECT_EQ(log.count_starting("Browser lost"), 1) << ::testing::PrintToString(lines);
    expect_numbers_told_together(lines, 3200, 24);
    EXPECT_EQ(log.count_starting("Data Extracted for MC Number "), 24);
    EXPECT_EQ(mc_column("leads").size(), 24u);
    const auto summary = std::find_if(lines.begin(), lines.end(),
                                      [](const auto& l) { return l.starts_with("Summary: "); });
    ASSERT_NE(summary, lines.end());
    EXPECT_NE(summary->find(", 1 browser restarts."), std::string::npos) << *summary;
    EXPECT_TRUE(testing::test_browser_processes(dir.path()).empty());
}

// A start that cannot be granted says why in one line and one StartRefused,
// and begins no run: no RunStarted, no RunEnded, nothing asked of the site.
// A run under way (here one whose hub holds its browser request) is left to
// go on.
TEST_F(EngineWorkersTest, StartsThatCannotBeGrantedAreRefusedInOneLineAndOneEvent) {
    FakeFmcsaSite site(testing::make_carriers(3400, 1));
    const std::string browsers_line = "Error: The number of browsers must be between 1 and 16.";
    const std::string pace_line =
        "Error: The rate must be a number of MC numbers per minute, 0 for no cap.";
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Refused {
        std::string name;
        RunOptions options;
        bool run_under_way;
        StartRefusal why;
        std::string line;
    };
    const std::vector<Refused> cases = {
        {"no browser", RunOptions{0}, false, StartRefusal::BrowsersOutOfRange, browsers_line},
        {"browsers below none", RunOptions{-1}, false, StartRefusal::BrowsersOutOfRange,
         browsers_line},
        {"one browser too many", RunOptions{17}, false, StartRefusal::BrowsersOutOfRange,
         browsers_line},
        {"a pace below 0", RunOptions{1, -1}, false, StartRefusal::PaceNotANumber, pace_line},
        {"a pace that is no number", RunOptions{1, nan}, false, StartRefusal::PaceNotANumber,
         pace_line},
        {"an endless pace", RunOptions{1, inf}, false, StartRefusal::PaceNotANumber, pace_line},
        {"a run under way", RunOptions{}, true, StartRefusal::AlreadyRunning,
         "Scraper is already running!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(dir / "leads.xlsx.journal");
        LogSink lines;
        std::mutex mutex;
        std::vector<RunEvent> events;
        ScraperEngine engine(lines.callback(), quick_restarts(site), [&](const RunEvent& event) {
            std::lock_guard lock(mutex);
            events.push_back(event);
        });
        const auto told = [&] {
            std::lock_guard lock(mutex);
            return events;
        };

        // The hub answers no browser request until the refusal is told.
        testing::FakeHttpServer hub;
        std::promise<void> asked, answer;
        std::shared_future<void> may_answer = answer.get_future().share();
        std::atomic<bool> asked_once{false};
        hub.fallback([&, may_answer](const httplib::Request&, httplib::Response& response) {
            if (!asked_once.exchange(true)) asked.set_value();
            may_answer.wait();
            response.status = 500;
        });
        std::size_t lines_before = 0, events_before = 0;
        if (c.run_under_way) {
            engine.start(request(3400, 1, RunOptions{1, 0, "", hub.base_url()}));
            ASSERT_EQ(asked.get_future().wait_for(120s), std::future_status::ready);
            lines_before = lines.lines().size();
            events_before = told().size();
        }

        engine.start(request(3400, 1, c.options));
        const auto refusal_lines = lines.lines();
        const auto refusal_events = told();
        EXPECT_EQ(engine.worker_alive(), c.run_under_way);
        if (c.run_under_way) engine.hard_stop();
        answer.set_value();
        ASSERT_TRUE(engine.wait_for_worker(120s));

        EXPECT_EQ(
            std::vector<std::string>(refusal_lines.begin() + lines_before, refusal_lines.end()),
            std::vector<std::string>{c.line});
        ASSERT_EQ(refusal_events.size(), events_before + 1);
        const auto* refused = std::get_if<StartRefused>(&refusal_events.back());
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->why, c.why);
        EXPECT_EQ(refused->line, c.line);
        // Only the run under way starts and ends, once.
        int starts = 0, ends = 0;
        for (const auto& event : told()) {
            starts += std::holds_alternative<RunStarted>(event) ? 1 : 0;
            ends += std::holds_alternative<RunEnded>(event) ? 1 : 0;
        }
        EXPECT_EQ(starts, c.run_under_way ? 1 : 0);
        EXPECT_EQ(ends, c.run_under_way ? 1 : 0);
    }
    EXPECT_EQ(site.safer().requests().size(), 0u);
}

}  // namespace
}  // namespace quellvar
