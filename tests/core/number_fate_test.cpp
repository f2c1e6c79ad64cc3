// How an MC number's walk ends in every state of the run, and what each
// ending counts for in the journal, the counts and the progress estimate.
#include "engine/number_fate.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "engine/run_estimate.hpp"
#include "engine/run_ledger.hpp"
#include "files/run_journal.hpp"
#include "temp_dir.hpp"

namespace quellvar {
namespace {

using Outcome = WalkResult::Outcome;
using Then = NumberFate::Then;

// What the walk saw, as a row of the table names it.
enum class Seen {
    NotBegun,      // taken, no try begun yet
    BetweenTries,  // tried before, the next try not begun
    Record,
    Skipped,
    Failed,
    BrowserLost,
    BrowserLostTooOften,
    BrowserLostOverBudget,
    SiteDidNotAnswer,
    PageHung,
    PageHungHoldingTheBrowser,  // on a Grid, where the page cannot be closed
    OverBudget,                 // the walk cut short by the number's time budget
    CarrierPageError,           // Chromium's error page on the carrier's own pages
    CarrierPageErrorTooOften,
    CarrierPageErrorOverBudget,
    CarrierPageErrorsAcrossCarriers,  // the run takes them for the site's silence
};

NumberSeen seen_of(Seen seen, RunState state) {
    NumberSeen s;
    s.state = state;
    s.tried = seen != Seen::NotBegun;
    s.retries = 2;
    s.browser = BrowserNow::Used;
    switch (seen) {
        case Seen::NotBegun:
        case Seen::BetweenTries:
            s.browser = BrowserNow::Ready;
            break;
        case Seen::Record:
            s.walk = Outcome::Record;
            break;
        case Seen::Skipped:
            s.walk = Outcome::Skipped;
            break;
        case Seen::Failed:
            s.walk = Outcome::Failed;
            break;
        case Seen::BrowserLost:
            s.walk = Outcome::BrowserLost;
            s.losses = 2;
            break;
        case Seen::BrowserLostTooOften:
            s.walk = Outcome::BrowserLost;
            s.losses = 3;
            break;
        case Seen::BrowserLostOverBudget:
            s.walk = Outcome::BrowserLost;
            s.losses = 1;
            s.over_budget = true;
            break;
        case Seen::SiteDidNotAnswer:
            s.walk = Outcome::SiteDidNotAnswer;
            break;
        case Seen::PageHung:
            s.walk = Outcome::PageHung;
            break;
        case Seen::PageHungHoldingTheBrowser:
            s.walk = Outcome::PageHung;
            s.browser_held = true;
            break;
        case Seen::OverBudget:
            s.walk = Outcome::OverBudget;
            break;
        case Seen::CarrierPageError:
            s.walk = Outcome::CarrierPageError;
            s.page_errors = 2;
            break;
        case Seen::CarrierPageErrorTooOften:
            s.walk = Outcome::CarrierPageError;
            s.page_errors = 3;
            break;
        case Seen::CarrierPageErrorOverBudget:
            s.walk = Outcome::CarrierPageError;
            s.page_errors = 1;
            s.over_budget = true;
            break;
        case Seen::CarrierPageErrorsAcrossCarriers:
            s.walk = Outcome::CarrierPageError;
            s.site_silent = true;
            break;
    }
    return s;
}

// What the steps after the walk meet, when the fate asks for them.
struct Steps {
    bool unfit = false;       // the clean-up finds the browser unfit
    bool no_browser = false;  // no other browser can be had
    bool site_gone = false;   // the site stays away longer than the run waits
};

const char* name_of(Then then) {
    switch (then) {
        case Then::Walk:
            return "Walk";
        case Then::CleanUp:
            return "CleanUp";
        case Then::NewBrowser:
            return "NewBrowser";
        case Then::WaitForSite:
            return "WaitForSite";
        case Then::Next:
            return "Next";
        case Then::Leave:
            return "Leave";
    }
    return "?";
}

// The road a number takes from what was seen: each fate's step, as a worker
// takes it, with what `steps` says it meets, until the worker walks the
// number again, takes the next or leaves.
struct Road {
    std::string steps;  // the fates' steps, in order
    std::optional<NumberEnd> end;
    bool given_back = false;
    std::optional<RunOutcome> run_ends;
    int ends_told = 0;
};

Road road_of(NumberSeen seen, const Steps& steps) {
    Road road;
    for (int step = 0; step < 10; ++step) {
        const NumberFate fate = decide_fate(seen);
        road.steps += std::string(road.steps.empty() ? "" : " ") + name_of(fate.then);
        if (fate.end) {
            road.end = fate.end;
            seen.ended = fate.end;
            ++road.ends_told;
        }
        road.given_back = road.given_back || fate.given_back;
        if (fate.run_ends) road.run_ends = fate.run_ends;
        switch (fate.then) {
            case Then::Walk:
            case Then::Next:
            case Then::Leave:
                return road;
            case Then::CleanUp:
                seen.browser = steps.unfit ? BrowserNow::Spoiled : BrowserNow::Ready;
                break;
            case Then::NewBrowser:
                seen.browser = steps.no_browser ? BrowserNow::None : BrowserNow::Ready;
                break;
            case Then::WaitForSite:
                seen.site_gone = steps.site_gone;
                break;
        }
    }
    road.steps += " (no end)";
    return road;
}

TEST(NumberFate, EveryRoadFromWhatTheWalkMetInEveryRunState) {
    constexpr auto Running = RunState::Running;
    constexpr auto Stopping = RunState::Stopping;
    constexpr auto Closing = RunState::Closing;
    constexpr auto Ending = RunState::Ending;
    constexpr std::nullopt_t none = std::nullopt;
    const auto site_gone = RunOutcome::SiteDidNotAnswer;
    const Steps fine;
    const Steps unfit{.unfit = true};
    const Steps unfit_none{.unfit = true, .no_browser = true};
    const Steps no_browser{.no_browser = true};
    const Steps gone{.site_gone = true};
    struct Row {
        Seen seen;
        RunState state;
        Steps steps;
        const char* road;
        std::optional<NumberEnd> end;
        bool given_back;
        std::optional<RunOutcome> run_ends;
    };
    const std::vector<Row> rows = {
        // A number that was never begun goes back untold; one told as
        // started ends as stopped, and is walked again on resume.
        {Seen::NotBegun, Running, fine, "Walk", none, false, none},
        {Seen::NotBegun, Stopping, fine, "Leave", none, true, none},
        {Seen::NotBegun, Closing, fine, "Leave", none, true, none},
        {Seen::NotBegun, Ending, fine, "Leave", none, true, none},
        {Seen::BetweenTries, Running, fine, "Walk", none, false, none},
        {Seen::BetweenTries, Stopping, fine, "Leave", NumberEnd::Stopped, false, none},
        {Seen::BetweenTries, Closing, fine, "Leave", NumberEnd::Stopped, false, none},
        {Seen::BetweenTries, Ending, fine, "Leave", NumberEnd::Stopped, false, none},
        // A finished walk keeps its outcome whatever the run does meanwhile;
        // the browser is put back, and replaced when unfit while the run
        // goes on. Without another browser the worker leaves, the number
        // kept.
        {Seen::Record, Running, fine, "CleanUp Next", NumberEnd::Record, false, none},
        {Seen::Record, Stopping, fine, "CleanUp Next", NumberEnd::Record, false, none},
        {Seen::Record, Closing, fine, "CleanUp Next", NumberEnd::Record, false, none},
        {Seen::Record, Ending, fine, "CleanUp Next", NumberEnd::Record, false, none},
        {Seen::Record, Running, unfit, "CleanUp NewBrowser Next", NumberEnd::Record, false, none},
        {Seen::Record, Stopping, unfit, "CleanUp Next", NumberEnd::Record, false, none},
        {Seen::Record, Running, unfit_none, "CleanUp NewBrowser Leave", NumberEnd::Record, false,
         none},
        {Seen::Skipped, Running, fine, "CleanUp Next", NumberEnd::Skipped, false, none},
        {Seen::Skipped, Closing, fine, "CleanUp Next", NumberEnd::Skipped, false, none},
        {Seen::Failed, Running, fine, "CleanUp Next", NumberEnd::Failed, false, none},
        {Seen::Failed, Ending, unfit, "CleanUp Next", NumberEnd::Failed, false, none},
        // A lost browser is replaced while the run goes on; a stop, a close
        // or the run's end needs no other, and the number ends as stopped.
        // A number whose browser could not be replaced goes back.
        {Seen::BrowserLost, Running, fine, "NewBrowser Walk", none, false, none},
        {Seen::BrowserLost, Running, no_browser, "NewBrowser Leave", none, true, none},
        {Seen::BrowserLost, Stopping, fine, "Leave", NumberEnd::Stopped, false, none},
        {Seen::BrowserLost, Closing, fine, "Leave", NumberEnd::Stopped, false, none},
        {Seen::BrowserLost, Ending, fine, "Leave", NumberEnd::Stopped, false, none},
        {Seen::BrowserLostTooOften, Running, fine, "NewBrowser Next", NumberEnd::Failed, false,
         none},
        {Seen::BrowserLostTooOften, Running, no_browser, "NewBrowser Leave", NumberEnd::Failed,
         false, none},
        {Seen::BrowserLostTooOften, Stopping, fine, "Leave", NumberEnd::Stopped, false, none},
        {Seen::BrowserLostTooOften, Ending, fine, "Leave", NumberEnd::Stopped, false, none},
        {Seen::BrowserLostOverBudget, Running, fine, "NewBrowser Next", NumberEnd::Failed, false,
         none},
        {Seen::BrowserLostOverBudget, Stopping, fine, "Leave", NumberEnd::Stopped, false, none},
        // The site's silence: the browser is put back, the run waits, and
        // the number is tried again until the silence lasts too long; then
        // the run ends, whatever else was asked of it.
        {Seen::SiteDidNotAnswer, Running, fine, "CleanUp WaitForSite Walk", none, false, none},
        {Seen::SiteDidNotAnswer, Running, unfit, "CleanUp NewBrowser WaitForSite Walk", none, false,
         none},
        {Seen::SiteDidNotAnswer, Running, unfit_none, "CleanUp NewBrowser Leave", none, true, none},
        {Seen::SiteDidNotAnswer, Stopping, unfit, "CleanUp WaitForSite Leave", NumberEnd::Stopped,
         false, none},
        {Seen::SiteDidNotAnswer, Closing, fine, "CleanUp WaitForSite Leave", NumberEnd::Stopped,
         false, none},
        {Seen::SiteDidNotAnswer, Ending, fine, "CleanUp WaitForSite Leave", NumberEnd::Stopped,
         false, none},
        {Seen::SiteDidNotAnswer, Running, gone, "CleanUp WaitForSite Leave",
         NumberEnd::SiteDidNotAnswer, false, site_gone},
        {Seen::SiteDidNotAnswer, Stopping, gone, "CleanUp WaitForSite Leave",
         NumberEnd::SiteDidNotAnswer, false, site_gone},
        {Seen::SiteDidNotAnswer, Closing, gone, "CleanUp WaitForSite Leave",
         NumberEnd::SiteDidNotAnswer, false, site_gone},
        {Seen::SiteDidNotAnswer, Ending, gone, "CleanUp WaitForSite Leave",
         NumberEnd::SiteDidNotAnswer, false, site_gone},
        {Seen::CarrierPageErrorsAcrossCarriers, Running, fine, "CleanUp WaitForSite Walk", none,
         false, none},
        {Seen::CarrierPageErrorsAcrossCarriers, Running, gone, "CleanUp WaitForSite Leave",
         NumberEnd::SiteDidNotAnswer, false, site_gone},
        // A page that stopped answering, and a number whose budget ran out
        // in its walk, fail at once, whatever else was asked; the browser
        // goes only when the page still holds it, and only while the run
        // goes on.
        {Seen::PageHung, Running, fine, "CleanUp Next", NumberEnd::Failed, false, none},
        {Seen::PageHung, Stopping, fine, "CleanUp Next", NumberEnd::Failed, false, none},
        {Seen::PageHung, Closing, fine, "CleanUp Next", NumberEnd::Failed, false, none},
        {Seen::PageHungHoldingTheBrowser, Running, fine, "NewBrowser Next", NumberEnd::Failed,
         false, none},
        {Seen::PageHungHoldingTheBrowser, Running, no_browser, "NewBrowser Leave",
         NumberEnd::Failed, false, none},
        {Seen::PageHungHoldingTheBrowser, Stopping, fine, "Next", NumberEnd::Failed, false, none},
        {Seen::OverBudget, Running, fine, "CleanUp Next", NumberEnd::Failed, false, none},
        {Seen::OverBudget, Ending, fine, "CleanUp Next", NumberEnd::Failed, false, none},
        // The carrier's own error page is tried again, a few times and within
        // its budget, with the browser put back.
        {Seen::CarrierPageError, Running, fine, "CleanUp Walk", none, false, none},
        {Seen::CarrierPageError, Running, unfit, "CleanUp NewBrowser Walk", none, false, none},
        {Seen::CarrierPageError, Running, unfit_none, "CleanUp NewBrowser Leave", none, true, none},
        {Seen::CarrierPageError, Stopping, fine, "Leave", NumberEnd::Stopped, false, none},
        {Seen::CarrierPageError, Ending, fine, "Leave", NumberEnd::Stopped, false, none},
        {Seen::CarrierPageErrorTooOften, Running, fine, "CleanUp Next", NumberEnd::Failed, false,
         none},
        {Seen::CarrierPageErrorOverBudget, Running, fine, "CleanUp Next", NumberEnd::Failed, false,
         none},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("seen " + std::to_string(static_cast<int>(row.seen)) + ", state " +
                     std::to_string(static_cast<int>(row.state)) + ", unfit " +
                     std::to_string(row.steps.unfit) + ", no browser " +
                     std::to_string(row.steps.no_browser));
        const Road road = road_of(seen_of(row.seen, row.state), row.steps);
        EXPECT_EQ(road.steps, row.road);
        EXPECT_EQ(road.end, row.end);
        EXPECT_EQ(road.given_back, row.given_back);
        EXPECT_EQ(road.run_ends, row.run_ends);
        // A number ends at most once, and one that ends is never also handed
        // out again.
        EXPECT_LE(road.ends_told, 1);
        EXPECT_FALSE(road.end && road.given_back);
    }
}

// Each ending, kept as a run keeps it: whether a resumed run walks it again
// (the journal), whether the run counts it as walked and failed (the ledger),
// and whether the progress estimate takes it as done, all from one answer.
TEST(NumberFate, EachEndingCountsTheSameEverywhere) {
    struct Row {
        NumberEnd end;
        bool final;   // not walked again on resume
        bool walked;  // done with in this run
        std::uint64_t failed;
        std::uint64_t without_data;
    };
    const std::vector<Row> rows = {
        {NumberEnd::Record, true, true, 0, 0},    {NumberEnd::Skipped, true, true, 0, 1},
        {NumberEnd::Failed, false, true, 1, 0},   {NumberEnd::SiteDidNotAnswer, false, false, 0, 0},
        {NumberEnd::Stopped, false, false, 0, 0},  // a stop is no failure
    };
    using namespace std::chrono_literals;
    const auto wall = std::chrono::system_clock::now();
    const SteadyTime t0 = SteadyTime{} + 1000h;
    for (const auto& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.end));
        EXPECT_EQ(is_final(row.end), row.final);
        EXPECT_EQ(is_walked(row.end), row.walked);

        testing::TempDir dir;
        const RunIdentity run{10, 2, dir.path().string(), "leads"};
        const auto xlsx = dir.path() / "leads.xlsx";
        std::vector<std::string> lines;
        const LineSink log = [&](const std::string& line) { lines.push_back(line); };
        {
            RunLedger ledger(run, xlsx);
            ASSERT_TRUE(ledger.open(false, log));
            if (row.end == NumberEnd::Record) {
                ASSERT_TRUE(ledger.store_record(10, CarrierRecord{}, log));
            } else {
                ASSERT_TRUE(ledger.store_ending(10, row.end, log));
            }
            const RunCounts counts = ledger.counts();
            EXPECT_EQ(counts.walked, row.walked ? 1u : 0u);
            EXPECT_EQ(counts.failed, row.failed);
            EXPECT_EQ(counts.without_data, row.without_data);
        }
        {
            RunJournal journal(RunJournal::path_for(xlsx));
            EXPECT_EQ(journal.has_final(10), row.final);
            EXPECT_EQ(journal.final_count(), row.final ? 1u : 0u);
        }
        // A resumed run of the same range skips exactly the final ones.
        {
            RunLedger again(run, xlsx);
            ASSERT_TRUE(again.open(false, log));
            EXPECT_EQ(again.walked_before().count(10), row.final ? 1u : 0u);
        }

        ProgressEstimator estimator;
        estimator.take(RunStarted{RunRequest{.count = 2}, 0, {}}, t0, wall);
        estimator.take(NumberEnded{10, row.end, {}, 1}, t0 + 30s, wall);
        EXPECT_EQ(estimator.estimate(t0 + 60s).left.has_value(), row.walked);
    }
}

}  // namespace
}  // namespace quellvar
