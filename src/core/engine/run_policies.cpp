/*
 * Turns failure counts and given times into the next step: a pause, a verdict or a start time.
 * Nothing here waits or reads a clock; the caller does both. What must last between calls stays in
 * the caller's SiteOutage and CarrierPageErrors, or in the pacer's next_.
 */
#include "engine/run_policies.hpp"

#include <algorithm>

namespace quellvar {

using std::chrono::milliseconds;

milliseconds doubled(milliseconds base, int steps, milliseconds cap) {
    milliseconds value = base;
    // Stopping at the cap also keeps a large step count from overflowing the value.
    for (int i = 0; i < steps && value < cap; ++i) value *= 2;
    return std::min(value, cap);
}

milliseconds restart_pause(int attempt, milliseconds base) {
    if (attempt <= 0) return milliseconds(0);
    return doubled(base, attempt - 1, base * 64);
}

SiteVerdict site_did_not_answer(SiteOutage& outage, SteadyTime now,
                                const SiteOutageLimits& limits) {
    if (outage.streak == 0) outage.since = now;
    SiteVerdict verdict;
    verdict.streak = ++outage.streak;
    if (verdict.streak < limits.streak) return verdict;
    verdict.pause = doubled(limits.pause, verdict.streak - limits.streak, limits.pause_cap);
    // The coming pause counts too: with the default limits, 23 minutes away plus a pause of 8
    // already gives up.
    verdict.kind = now - outage.since + verdict.pause > limits.limit ? SiteVerdict::Kind::GiveUp
                                                                     : SiteVerdict::Kind::Pause;
    return verdict;
}

bool carrier_page_error(CarrierPageErrors& errors, std::uint64_t mc, int limit) {
    if (std::find(errors.carriers.begin(), errors.carriers.end(), mc) == errors.carriers.end())
        errors.carriers.push_back(mc);
    return static_cast<int>(errors.carriers.size()) >= limit;
}

SteadyTime RatePacer::take_slot(SteadyTime now) {
    if (per_minute_ <= 0) return now;
    using namespace std::chrono;
    const auto gap = duration_cast<steady_clock::duration>(duration<double>(60.0 / per_minute_));
    // Unused slots are not saved up, so a quiet spell is not followed by a burst.
    const SteadyTime slot = std::max(now, next_);
    next_ = slot + gap;
    return slot;
}

}  // namespace quellvar
