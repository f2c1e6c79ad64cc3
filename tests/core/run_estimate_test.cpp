// The pace of a run and the time it has left, from the times its MC numbers
// ended, on a clock of the test's own.
#include "engine/run_estimate.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quellvar {
namespace {

using namespace std::chrono_literals;

const SteadyTime T0 = SteadyTime{} + 1000h;

// Numbers ending every `gap` from `first` on, `n` of them.
std::deque<SteadyTime> every(std::chrono::milliseconds gap, int n, SteadyTime first) {
    std::deque<SteadyTime> times;
    for (int i = 0; i < n; ++i) times.push_back(first + gap * i);
    return times;
}

TEST(EstimateProgress, FollowsTheTable) {
    struct Case {
        const char* name;
        EstimateInput input;
        double per_minute;
        std::optional<std::chrono::seconds> left;
    };
    auto input = [](std::chrono::seconds since_start, std::deque<SteadyTime> ended,
                    std::uint64_t remaining) {
        EstimateInput in;
        in.started = T0;
        in.now = T0 + since_start;
        in.ended = std::move(ended);
        in.remaining = remaining;
        return in;
    };
    std::vector<Case> cases = {
        {"at the start: nothing known", input(0s, {}, 45), 0, std::nullopt},
        {"no number ended yet", input(30s, {}, 45), 0, std::nullopt},
        {"two a minute since the start", input(60s, every(30s, 2, T0 + 30s), 40), 2, 1200s},
        // A resumed run counts from its own start: the numbers walked before
        // are not in `ended` and not in `remaining`.
        {"a resume", input(120s, every(20s, 6, T0 + 20s), 10), 3, 200s},
        // Older than ten minutes no longer counts.
        {"the last ten minutes", input(20min, every(1min, 20, T0 + 1min), 5), 1, 300s},
    };
    {
        Case paused{"a pause for the site adds what is left of it",
                    input(60s, every(30s, 2, T0 + 30s), 4), 2, 120s + 90s};
        paused.input.paused_until = T0 + 60s + 90s;
        cases.push_back(paused);
        Case over{"a pause that is over adds nothing", input(60s, every(30s, 2, T0 + 30s), 4), 2,
                  120s};
        over.input.paused_until = T0 + 10s;
        cases.push_back(over);
        Case fewer{"one browser of two given up halves the pace",
                   input(60s, every(15s, 4, T0 + 15s), 8), 2, 240s};
        fewer.input.browsers_at_start = 2;
        fewer.input.browsers_now = 1;
        cases.push_back(fewer);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Estimate estimate = estimate_progress(c.input);
        EXPECT_DOUBLE_EQ(estimate.per_minute, c.per_minute);
        EXPECT_EQ(estimate.left, c.left);
    }
}

TEST(EstimateProgress, FollowsARunsEvents) {
    ProgressEstimator estimator;
    const auto wall = std::chrono::system_clock::now();
    RunStarted started{RunRequest{.count = 10}, 4, {}};
    started.request.options.browsers = 2;  // the run says how many, before any starts
    estimator.take(started, T0, wall);
    estimator.take(BrowserChanged{1, BrowserState::Starting}, T0, wall);
    EXPECT_FALSE(estimator.estimate(T0 + 10s).left);
    estimator.take(NumberEnded{5, NumberEnd::Record, {}, 1}, T0 + 30s, wall);
    estimator.take(NumberEnded{6, NumberEnd::Stopped, {}, 2}, T0 + 40s, wall);  // walked again
    estimator.take(NumberEnded{6, NumberEnd::Skipped, {}, 2}, T0 + 60s, wall);
    // 2 in the first minute, 4 left.
    EXPECT_DOUBLE_EQ(estimator.estimate(T0 + 60s).per_minute, 2);
    EXPECT_EQ(estimator.estimate(T0 + 60s).left, 120s);
    estimator.take(BrowserChanged{2, BrowserState::GivenUp}, T0 + 60s, wall);
    estimator.take(BrowserChanged{1, BrowserState::Starting}, T0 + 60s, wall);  // a restart
    EXPECT_EQ(estimator.estimate(T0 + 60s).left, 240s);
    estimator.take(Paused{wall + 5min, PauseReason::SiteDidNotAnswer, 1}, T0 + 60s, wall);
    EXPECT_EQ(estimator.estimate(T0 + 60s).left, 240s + 300s);
}

TEST(SpokenTimeLeft, RoundsToWholeMinutes) {
    const std::vector<std::pair<std::chrono::seconds, std::string>> cases = {
        {0s, "under a minute left"}, {59s, "under a minute left"},
        {60s, "about 1 min left"},   {89s, "about 1 min left"},
        {90s, "about 2 min left"},   {59min, "about 59 min left"},
        {3600s, "about 1 h left"},   {3600s + 5min, "about 1 h 5 min left"},
        {26h, "about 26 h left"},
    };
    for (const auto& [left, text] : cases) EXPECT_EQ(spoken_time_left(left), text) << left.count();
}

}  // namespace
}  // namespace quellvar
