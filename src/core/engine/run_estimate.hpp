#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <string>

#include "engine/run_events.hpp"
#include "engine/run_policies.hpp"

namespace quellvar {

// What the pace and the time left are worked out from, at `now`.
struct EstimateInput {
    SteadyTime started{};  // when this run began (a resumed run: this start)
    SteadyTime now{};
    // When each MC number of this run ended, oldest first; only those of the
    // last RATE_WINDOW count.
    std::deque<SteadyTime> ended;
    std::uint64_t remaining = 0;             // MC numbers still to walk
    int browsers_at_start = 1;               // as the run's RunStarted says
    int browsers_now = 1;                    // fewer once a browser was given up
    std::optional<SteadyTime> paused_until;  // the run waits for the site until then
};

struct Estimate {
    double per_minute = 0;                     // MC numbers a minute
    std::optional<std::chrono::seconds> left;  // none until a rate is known
};

// The rate over the last ten minutes (or since the start, when shorter),
// scaled to the browsers still working, and the time the rest takes at that
// rate, plus what is left of a pause for the site.
inline constexpr std::chrono::minutes RATE_WINDOW{10};
Estimate estimate_progress(const EstimateInput& input);

// "about 3 min left", "about 1 h 5 min left", "under a minute left".
std::string spoken_time_left(std::chrono::seconds left);

// Follows a run's events and keeps what estimate_progress needs.
class ProgressEstimator {
  public:
    // Takes one event, seen at `now` (`wall_now` for a pause's end).
    void take(const RunEvent& event, SteadyTime now,
              std::chrono::system_clock::time_point wall_now);
    Estimate estimate(SteadyTime now) const;

  private:
    EstimateInput input_;
    std::set<int> given_up_;
};

}  // namespace quellvar
