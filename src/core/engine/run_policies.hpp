#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace quellvar {

// The run's timing rules, as pure functions of the time they are given, so
// that they can be tried without waiting.

using SteadyTime = std::chrono::steady_clock::time_point;

// `base` doubled `steps` times, at most `cap`.
std::chrono::milliseconds doubled(std::chrono::milliseconds base, int steps,
                                  std::chrono::milliseconds cap);

// The pause before try `attempt` (0 for the first) of starting a lost
// browser: none, then `base`, doubling, at most 64 times `base`.
std::chrono::milliseconds restart_pause(int attempt, std::chrono::milliseconds base);

// How long the site may stay away: after `streak` tries in a row that it did
// not answer, each further one waits `pause`, doubling up to `pause_cap`;
// the run ends once the site has been away `limit` in all.
struct SiteOutageLimits {
    int streak = 5;
    std::chrono::milliseconds pause = std::chrono::minutes(1);
    std::chrono::milliseconds pause_cap = std::chrono::minutes(8);
    std::chrono::milliseconds limit = std::chrono::minutes(30);
};

// The site's silence so far: how many tries in a row, since when.
struct SiteOutage {
    int streak = 0;
    SteadyTime since{};
};

// What follows a try that the site did not answer.
struct SiteVerdict {
    enum class Kind { TryAgain, Pause, GiveUp } kind = Kind::TryAgain;
    int streak = 0;                      // tries in a row, this one included
    std::chrono::milliseconds pause{0};  // with Pause
};

// Counts a try that the site did not answer at `now` into `outage`.
SiteVerdict site_did_not_answer(SiteOutage& outage, SteadyTime now, const SiteOutageLimits& limits);
// The site answered: its silence is over.
inline void site_answered(SiteOutage& outage) { outage.streak = 0; }

// Carriers whose own pages showed Chromium's error page, one after the
// other, with no page of the site answering between them.
struct CarrierPageErrors {
    std::vector<std::uint64_t> carriers;  // each once, in the order met
};

// Counts an error page on MC number `mc`'s own pages into `errors`: true
// when `limit` different carriers have met one in a row, so that it is the
// site as a whole that does not answer rather than the carriers.
bool carrier_page_error(CarrierPageErrors& errors, std::uint64_t mc, int limit);
// A page of the site answered: the row is broken.
inline void carrier_pages_answered(CarrierPageErrors& errors) { errors.carriers.clear(); }

// Keeps all browsers together to at most `per_minute` MC numbers a minute by
// handing out start times one interval apart.
class RatePacer {
  public:
    explicit RatePacer(double per_minute) : per_minute_(per_minute) {}
    // When the next MC number may begin, asked at `now`; `now` itself when
    // there is no cap or the last slot has passed.
    SteadyTime take_slot(SteadyTime now);
    bool capped() const { return per_minute_ > 0; }

  private:
    double per_minute_;
    SteadyTime next_{};
};

}  // namespace quellvar
