// What a front end shows of a run, from a run's events alone.
#include "engine/run_progress.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace quellvar {
namespace {

using namespace std::chrono_literals;

// The rows tell one story: the progress each step leaves is what the next step starts from. Their
// order therefore matters, and a row moved, added or dropped can change what every later row
// should expect.
TEST(RunProgress, FollowsTheEvents) {
    // Both pauses end at this one instant, so the loop can tell a pause in force by comparing with
    // it.
    const auto until = std::chrono::system_clock::time_point{} + 1000h;
    struct Step {
        std::string name;
        RunEvent event;
        // Follows the numbers taken, not those ended: 26 from the journal, 27 once number 31 is
        // taken, and still 27 when it is taken again and when it ends.
        std::uint64_t processed;
        RunCounts counts;
        // A browser joins on Ready and leaves on Lost; the end of the run empties the set, though
        // browser 1 was never reported lost.
        std::set<int> ready;
        bool paused;
        bool running;
    };
    // In order: walked, records, without data, failed, browser restarts. The first is the sum of
    // the next three, here 26 = 20 + 6 + 0; restarts stand apart.
    const RunCounts kept{26, 20, 6, 0, 0};
    const std::vector<Step> steps = {
        {"a resumed run starts from what its journal kept",
         RunStarted{RunRequest{.count = 45}, 26, kept},
         26,
         kept,
         {},
         false,
         true},
        {"a browser is ready", BrowserChanged{1, BrowserState::Ready}, 26, kept, {1}, false, true},
        {"another", BrowserChanged{2, BrowserState::Ready}, 26, kept, {1, 2}, false, true},
        {"a number is taken", NumberStarted{31, 27, 1, false}, 27, kept, {1, 2}, false, true},
        {"given back and taken again: counted once",
         NumberStarted{31, 27, 2, true},
         27,
         kept,
         {1, 2},
         false,
         true},
        {"the site does not answer",
         Paused{until, PauseReason::SiteDidNotAnswer, 2},
         27,
         kept,
         {1, 2},
         true,
         true},
        {"a pause for the pace is no pause for the site",
         Paused{until, PauseReason::Pace, 1},
         27,
         kept,
         {1, 2},
         true,
         true},
        {"a number the site did not answer keeps the pause",
         NumberEnded{32, NumberEnd::SiteDidNotAnswer, kept, 2},
         27,
         kept,
         {1, 2},
         true,
         true},
        {"a browser is lost", BrowserChanged{2, BrowserState::Lost}, 27, kept, {1}, true, true},
        {"a number ends: its counts, and the site answered",
         NumberEnded{31, NumberEnd::Record, RunCounts{27, 21, 6, 0, 1}, 2},
         27,
         RunCounts{27, 21, 6, 0, 1},
         {1},
         false,
         true},
        {"a workbook written changes nothing here",
         WorkbookWritten{"leads.xlsx", 21, false},
         27,
         RunCounts{27, 21, 6, 0, 1},
         {1},
         false,
         true},
        {"the run ends with its counts",
         RunEnded{RunOutcome::Stopped, RunCounts{27, 21, 6, 0, 1}},
         27,
         RunCounts{27, 21, 6, 0, 1},
         {},
         false,
         false},
        {"the next run starts afresh",
         RunStarted{RunRequest{.count = 5}, 0, {}},
         0,
         RunCounts{},
         {},
         false,
         true},
        {"a start refused meanwhile changes nothing",
         StartRefused{StartRefusal::AlreadyRunning, "Scraper is already running!"},
         0,
         RunCounts{},
         {},
         false,
         true},
    };
    RunProgress progress;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        // The result replaces the input, so a wrong step can also fail the rows after it; the
        // trace names the first one to look at.
        progress = next_progress(progress, step.event);
        EXPECT_EQ(progress.processed, step.processed);
        EXPECT_EQ(progress.counts, step.counts);
        EXPECT_EQ(progress.browsers_ready, step.ready);
        EXPECT_EQ(progress.site_pause_until == until, step.paused);
        EXPECT_EQ(progress.running, step.running);
    }
    // The 5 comes from the second RunStarted, which replaced the first run's 45; the refused start
    // after it left the total alone.
    EXPECT_EQ(progress.total, 5u);
}

// Each count in its own place, and no singular: the log's closing line and
// the window's summary are these words.
TEST(RunSummary, TellsEachCountInItsPlace) {
    struct Case {
        RunCounts counts;
        std::uint64_t total;
        std::string line;
    };
    // The last row has five different counts, so two swapped places would show, which the rows of
    // equal counts cannot tell. It also holds the total to plain digits, without separators.
    const Case cases[] = {
        {{},
         0,
         "Summary: 0 of 0 MC numbers walked, 0 records, 0 without data, 0 failed, 0 browser "
         "restarts."},
        {{1, 1, 1, 1, 1},
         1,
         "Summary: 1 of 1 MC numbers walked, 1 records, 1 without data, 1 failed, 1 browser "
         "restarts."},
        {{45, 40, 3, 2, 7},
         9999999,
         "Summary: 45 of 9999999 MC numbers walked, 40 records, 3 without data, 2 failed, 7 "
         "browser restarts."},
    };
    for (const Case& c : cases) EXPECT_EQ(summary_line(c.counts, c.total), c.line);
}

}  // namespace
}  // namespace quellvar
