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
    SiteDidNotAnswer,
    SiteGone,  // did not answer, for longer than the run waits
    PageHung,
    PageHungHoldingTheBrowser,  // on a Grid, where the page cannot be closed
    OverBudget,                 // the walk cut short by the number's time budget
    CarrierPageError,           // Chromium's error page on the carrier's own pages
    CarrierPageErrorTooOften,
    CarrierPageErrorOverBudget,
    BrowserLostOverBudget,
};

NumberSeen seen_of(Seen seen, RunState state) {
    switch (seen) {
        case Seen::NotBegun:
            return {std::nullopt, false, false, false, state};
        case Seen::BetweenTries:
            return {std::nullopt, true, false, false, state};
        case Seen::Record:
            return {Outcome::Record, true, false, false, state};
        case Seen::Skipped:
            return {Outcome::Skipped, true, false, false, state};
        case Seen::Failed:
            return {Outcome::Failed, true, false, false, state};
        case Seen::BrowserLost:
            return {Outcome::BrowserLost, true, false, false, state};
        case Seen::BrowserLostTooOften:
            return {Outcome::BrowserLost, true, true, false, state};
        case Seen::SiteDidNotAnswer:
            return {Outcome::SiteDidNotAnswer, true, false, false, state};
        case Seen::SiteGone:
            return {Outcome::SiteDidNotAnswer, true, false, true, state};
        case Seen::PageHung:
            return {Outcome::PageHung, true, false, false, state};
        case Seen::PageHungHoldingTheBrowser: {
            NumberSeen held{Outcome::PageHung, true, false, false, state};
            held.browser_held = true;
            return held;
        }
        case Seen::OverBudget:
            return {Outcome::OverBudget, true, false, false, state};
        case Seen::CarrierPageError:
            return {Outcome::CarrierPageError, true, false, false, state};
        case Seen::CarrierPageErrorTooOften: {
            NumberSeen often{Outcome::CarrierPageError, true, false, false, state};
            often.page_error_too_often = true;
            return often;
        }
        case Seen::CarrierPageErrorOverBudget: {
            NumberSeen spent{Outcome::CarrierPageError, true, false, false, state};
            spent.over_budget = true;
            return spent;
        }
        case Seen::BrowserLostOverBudget: {
            NumberSeen spent{Outcome::BrowserLost, true, false, false, state};
            spent.over_budget = true;
            return spent;
        }
    }
    return {};
}

TEST(NumberFate, EveryWalkEndingInEveryRunState) {
    constexpr auto Running = RunState::Running;
    constexpr auto Stopping = RunState::Stopping;
    constexpr auto Closing = RunState::Closing;
    constexpr auto Ending = RunState::Ending;
    constexpr std::nullopt_t none = std::nullopt;
    const auto site_gone = RunOutcome::SiteDidNotAnswer;
    struct Row {
        Seen seen;
        RunState state;
        std::optional<NumberEnd> end;
        bool given_back;
        std::optional<RunOutcome> run_ends;
        Then then;
    };
    const std::vector<Row> rows = {
        // A number that was never begun goes back untold; one told as
        // started ends as stopped, and is walked again on resume.
        {Seen::NotBegun, Running, none, false, none, Then::Try},
        {Seen::NotBegun, Stopping, none, true, none, Then::Leave},
        {Seen::NotBegun, Closing, none, true, none, Then::Leave},
        {Seen::NotBegun, Ending, none, true, none, Then::Leave},
        {Seen::BetweenTries, Running, none, false, none, Then::Try},
        {Seen::BetweenTries, Stopping, NumberEnd::Stopped, false, none, Then::Leave},
        {Seen::BetweenTries, Closing, NumberEnd::Stopped, false, none, Then::Leave},
        {Seen::BetweenTries, Ending, NumberEnd::Stopped, false, none, Then::Leave},
        // A finished walk keeps its outcome whatever the run does meanwhile.
        {Seen::Record, Running, NumberEnd::Record, false, none, Then::Next},
        {Seen::Record, Stopping, NumberEnd::Record, false, none, Then::Next},
        {Seen::Record, Closing, NumberEnd::Record, false, none, Then::Next},
        {Seen::Record, Ending, NumberEnd::Record, false, none, Then::Next},
        {Seen::Skipped, Running, NumberEnd::Skipped, false, none, Then::Next},
        {Seen::Skipped, Stopping, NumberEnd::Skipped, false, none, Then::Next},
        {Seen::Skipped, Closing, NumberEnd::Skipped, false, none, Then::Next},
        {Seen::Skipped, Ending, NumberEnd::Skipped, false, none, Then::Next},
        {Seen::Failed, Running, NumberEnd::Failed, false, none, Then::Next},
        {Seen::Failed, Stopping, NumberEnd::Failed, false, none, Then::Next},
        {Seen::Failed, Closing, NumberEnd::Failed, false, none, Then::Next},
        {Seen::Failed, Ending, NumberEnd::Failed, false, none, Then::Next},
        // A lost browser is replaced while the run goes on; a stop, a close
        // or the run's end needs no other, and the number ends as stopped.
        {Seen::BrowserLost, Running, none, false, none, Then::NewBrowserAndTry},
        {Seen::BrowserLost, Stopping, NumberEnd::Stopped, false, none, Then::Leave},
        {Seen::BrowserLost, Closing, NumberEnd::Stopped, false, none, Then::Leave},
        {Seen::BrowserLost, Ending, NumberEnd::Stopped, false, none, Then::Leave},
        {Seen::BrowserLostTooOften, Running, NumberEnd::Failed, false, none,
         Then::NewBrowserAndNext},
        {Seen::BrowserLostTooOften, Stopping, NumberEnd::Stopped, false, none, Then::Leave},
        {Seen::BrowserLostTooOften, Closing, NumberEnd::Stopped, false, none, Then::Leave},
        {Seen::BrowserLostTooOften, Ending, NumberEnd::Stopped, false, none, Then::Leave},
        // The site's silence is tried again until it lasts too long; then
        // the run ends, whatever else was asked of it.
        {Seen::SiteDidNotAnswer, Running, none, false, none, Then::Try},
        {Seen::SiteDidNotAnswer, Stopping, NumberEnd::Stopped, false, none, Then::Leave},
        {Seen::SiteDidNotAnswer, Closing, NumberEnd::Stopped, false, none, Then::Leave},
        {Seen::SiteDidNotAnswer, Ending, NumberEnd::Stopped, false, none, Then::Leave},
        {Seen::SiteGone, Running, NumberEnd::SiteDidNotAnswer, false, site_gone, Then::Leave},
        {Seen::SiteGone, Stopping, NumberEnd::SiteDidNotAnswer, false, site_gone, Then::Leave},
        {Seen::SiteGone, Closing, NumberEnd::SiteDidNotAnswer, false, site_gone, Then::Leave},
        {Seen::SiteGone, Ending, NumberEnd::SiteDidNotAnswer, false, site_gone, Then::Leave},
        // A page that stopped answering, and a number whose budget ran out
        // in its walk, fail at once, whatever else was asked; the browser
        // goes only when the page still holds it.
        {Seen::PageHung, Running, NumberEnd::Failed, false, none, Then::Next},
        {Seen::PageHung, Stopping, NumberEnd::Failed, false, none, Then::Next},
        {Seen::PageHung, Closing, NumberEnd::Failed, false, none, Then::Next},
        {Seen::PageHungHoldingTheBrowser, Running, NumberEnd::Failed, false, none,
         Then::NewBrowserAndNext},
        {Seen::OverBudget, Running, NumberEnd::Failed, false, none, Then::Next},
        {Seen::OverBudget, Ending, NumberEnd::Failed, false, none, Then::Next},
        // The carrier's own error page is tried again, a few times and within
        // its budget, with the same browser.
        {Seen::CarrierPageError, Running, none, false, none, Then::Try},
        {Seen::CarrierPageError, Stopping, NumberEnd::Stopped, false, none, Then::Leave},
        {Seen::CarrierPageError, Ending, NumberEnd::Stopped, false, none, Then::Leave},
        {Seen::CarrierPageErrorTooOften, Running, NumberEnd::Failed, false, none, Then::Next},
        {Seen::CarrierPageErrorOverBudget, Running, NumberEnd::Failed, false, none, Then::Next},
        {Seen::BrowserLostOverBudget, Running, NumberEnd::Failed, false, none,
         Then::NewBrowserAndNext},
        {Seen::BrowserLostOverBudget, Stopping, NumberEnd::Stopped, false, none, Then::Leave},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("seen " + std::to_string(static_cast<int>(row.seen)) + ", state " +
                     std::to_string(static_cast<int>(row.state)));
        const NumberFate fate = decide_fate(seen_of(row.seen, row.state));
        EXPECT_EQ(fate.end, row.end);
        EXPECT_EQ(fate.given_back, row.given_back);
        EXPECT_EQ(fate.run_ends, row.run_ends);
        EXPECT_EQ(fate.then, row.then);
        // A number that ends is never also handed out again.
        EXPECT_FALSE(fate.end && fate.given_back);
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
