#include "engine/run_estimate.hpp"

#include <algorithm>
#include <cmath>

namespace quellvar {

using namespace std::chrono;

Estimate estimate_progress(const EstimateInput& input) {
    Estimate estimate;
    const auto since_start = input.now - input.started;
    const auto window = std::min<steady_clock::duration>(since_start, RATE_WINDOW);
    // At the very start there is no time to divide by, so the estimate stays empty.
    if (window <= steady_clock::duration::zero()) return estimate;
    const auto from = input.now - window;
    const auto counted = std::count_if(input.ended.begin(), input.ended.end(),
                                       [&](SteadyTime at) { return at > from && at <= input.now; });
    if (counted == 0) return estimate;
    const double minutes = duration<double, std::ratio<60>>(window).count();
    estimate.per_minute = static_cast<double>(counted) / minutes;
    // With 4 browsers at the start and 3 now, 8 a minute becomes 6. With none left the pace is 0,
    // and the check below returns before dividing by it.
    if (input.browsers_at_start > 0 && input.browsers_now < input.browsers_at_start) {
        estimate.per_minute *=
            static_cast<double>(std::max(input.browsers_now, 0)) / input.browsers_at_start;
    }
    if (estimate.per_minute <= 0) return estimate;
    double left_seconds = static_cast<double>(input.remaining) * 60.0 / estimate.per_minute;
    if (input.paused_until && *input.paused_until > input.now)
        left_seconds += duration<double>(*input.paused_until - input.now).count();
    estimate.left = seconds(static_cast<long long>(std::ceil(left_seconds)));
    return estimate;
}

std::string spoken_time_left(seconds left) {
    if (left < minutes(1)) return "under a minute left";
    // Half a minute is added so that the cut to whole minutes rounds: 89 s gives 1 min, 90 s gives
    // 2.
    const auto total_minutes = duration_cast<minutes>(left + seconds(30)).count();
    if (total_minutes < 60) return "about " + std::to_string(total_minutes) + " min left";
    const auto hours = total_minutes / 60;
    const auto rest = total_minutes % 60;
    return "about " + std::to_string(hours) + " h" +
           (rest ? " " + std::to_string(rest) + " min" : std::string()) + " left";
}

void ProgressEstimator::take(const RunEvent& event, SteadyTime now,
                             system_clock::time_point wall_now) {
    if (const auto* started = std::get_if<RunStarted>(&event)) {
        input_ = EstimateInput{};
        given_up_.clear();
        input_.started = now;
        input_.remaining =
            started->request.count - std::min(started->already_walked, started->request.count);
        input_.browsers_at_start = started->request.options.browsers;
        input_.browsers_now = input_.browsers_at_start;
    } else if (const auto* ended = std::get_if<NumberEnded>(&event)) {
        if (!is_walked(ended->outcome)) return;  // walked again later
        input_.ended.push_back(now);
        while (!input_.ended.empty() && input_.ended.front() < now - RATE_WINDOW)
            input_.ended.pop_front();
        if (input_.remaining > 0) --input_.remaining;
        input_.paused_until.reset();
    } else if (const auto* changed = std::get_if<BrowserChanged>(&event)) {
        if (changed->state != BrowserState::GivenUp) return;
        given_up_.insert(changed->browser);
        input_.browsers_now =
            std::max(input_.browsers_at_start - static_cast<int>(given_up_.size()), 0);
    } else if (const auto* paused = std::get_if<Paused>(&event)) {
        if (paused->why == PauseReason::SiteDidNotAnswer)
            input_.paused_until =
                now + duration_cast<steady_clock::duration>(paused->until - wall_now);
    }
}

Estimate ProgressEstimator::estimate(SteadyTime now) const {
    EstimateInput input = input_;
    input.now = now;
    return estimate_progress(input);
}

}  // namespace quellvar
