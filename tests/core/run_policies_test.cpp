// The run's timing rules on a clock of the test's own: the site's outage
// back-off, the pace of all browsers together, the pause between browser
// starts.
#include "engine/run_policies.hpp"

#include "log/spoken_duration.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace quellvar {
namespace {

using namespace std::chrono_literals;
using Kind = SiteVerdict::Kind;

const SteadyTime T0 = SteadyTime{} + 1000h;

TEST(SiteOutage, PausesAfterAStreakDoublingToItsCapAndGivesUpAtTheLimit) {
    const SiteOutageLimits limits{5, 1min, 8min, 30min};
    struct Step {
        std::chrono::milliseconds at;  // after T0
        Kind kind;
        int streak;
        std::chrono::milliseconds pause;
    };
    // Each try after the streak comes once the pause before it has passed.
    const std::vector<Step> steps = {
        {0s, Kind::TryAgain, 1, 0ms},         {1s, Kind::TryAgain, 2, 0ms},
        {2s, Kind::TryAgain, 3, 0ms},         {3s, Kind::TryAgain, 4, 0ms},
        {4s, Kind::Pause, 5, 1min},           {4s + 1min, Kind::Pause, 6, 2min},
        {4s + 3min, Kind::Pause, 7, 4min},    {4s + 7min, Kind::Pause, 8, 8min},
        {4s + 15min, Kind::Pause, 9, 8min},    // the cap
        {4s + 23min, Kind::GiveUp, 10, 8min},  // 23 min + 8 min would pass 30 min
    };
    SiteOutage outage;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.streak);
        const SiteVerdict verdict = site_did_not_answer(outage, T0 + step.at, limits);
        EXPECT_EQ(verdict.kind, step.kind);
        EXPECT_EQ(verdict.streak, step.streak);
        EXPECT_EQ(verdict.pause, step.pause);
    }
}

TEST(SiteOutage, AnAnswerStartsTheCountAndTheClockAfresh) {
    const SiteOutageLimits limits{2, 1min, 8min, 3min};
    SiteOutage outage;
    EXPECT_EQ(site_did_not_answer(outage, T0, limits).kind, Kind::TryAgain);
    EXPECT_EQ(site_did_not_answer(outage, T0 + 1s, limits).kind, Kind::Pause);
    site_answered(outage);
    // An hour later the site is away again: the earlier silence does not count.
    const SiteVerdict first = site_did_not_answer(outage, T0 + 1h, limits);
    EXPECT_EQ(first.kind, Kind::TryAgain);
    EXPECT_EQ(first.streak, 1);
    EXPECT_EQ(site_did_not_answer(outage, T0 + 1h + 1s, limits).pause, 1min);
    EXPECT_EQ(site_did_not_answer(outage, T0 + 1h + 1min, limits).kind, Kind::Pause);  // 2 min
    EXPECT_EQ(site_did_not_answer(outage, T0 + 1h + 3min, limits).kind, Kind::GiveUp);
}

TEST(RatePacer, HandsOutSlotsOneIntervalApartForEveryWorker) {
    struct Case {
        const char* name;
        double per_minute;
        std::vector<std::chrono::milliseconds> asked;    // after T0
        std::vector<std::chrono::milliseconds> granted;  // after T0
    };
    const std::vector<Case> cases = {
        {"no cap", 0, {0ms, 0ms, 5ms}, {0ms, 0ms, 5ms}},
        {"two asking at once", 30, {0ms, 0ms, 0ms}, {0ms, 2s, 4s}},
        {"a late ask starts from itself", 30, {0ms, 10s, 10s}, {0ms, 10s, 12s}},
        {"a slow browser never gets two slots at once",
         60,
         {0ms, 500ms, 900ms, 5s},
         {0ms, 1s, 2s, 5s}},
        {"fractions of a minute", 0.5, {0ms, 0ms}, {0ms, 2min}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RatePacer pacer(c.per_minute);
        EXPECT_EQ(pacer.capped(), c.per_minute > 0);
        for (std::size_t i = 0; i < c.asked.size(); ++i)
            EXPECT_EQ(pacer.take_slot(T0 + c.asked[i]), T0 + c.granted[i]) << "ask " << i;
    }
}

TEST(RestartPause, NoneFirstThenDoublingToSixtyFourTimesTheBase) {
    const std::vector<std::pair<int, std::chrono::milliseconds>> cases = {
        {0, 0ms}, {1, 1s}, {2, 2s}, {3, 4s}, {7, 64s}, {8, 64s}, {40, 64s},
    };
    for (const auto& [attempt, pause] : cases)
        EXPECT_EQ(restart_pause(attempt, 1s), pause) << attempt;
}

TEST(Spoken, TellsAPauseInItsLargestWholeUnit) {
    const std::vector<std::pair<std::chrono::milliseconds, std::string>> cases = {
        {1min, "1 min"},   {8min, "8 min"},     {90s, "90 s"}, {1s, "1 s"},
        {250ms, "250 ms"}, {1500ms, "1500 ms"}, {0ms, "0 ms"},
    };
    for (const auto& [duration, text] : cases) EXPECT_EQ(spoken(duration), text);
    // In whole words, as a message to be read as a sentence says it.
    const std::vector<std::pair<std::chrono::milliseconds, std::string>> words = {
        {1min, "1 minute"},  {5min, "5 minutes"}, {1s, "1 second"},
        {90s, "90 seconds"}, {250ms, "250 ms"},
    };
    for (const auto& [duration, text] : words)
        EXPECT_EQ(spoken(duration, DurationWords::Long), text);
}

}  // namespace
}  // namespace quellvar
