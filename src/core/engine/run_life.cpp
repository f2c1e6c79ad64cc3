#include "engine/run_life.hpp"

#include <optional>
#include <utility>

namespace quellvar {

void RunLife::begin(RunRequest request) {
    std::lock_guard lock(mutex_);
    begun_ = true;
    told_started_ = false;
    request_ = std::move(request);
    outcome_ = RunOutcome::Running;
}

void RunLife::started(std::uint64_t already_walked, const RunCounts& counts) {
    RunStarted event;
    {
        std::lock_guard lock(mutex_);
        if (!begun_ || std::exchange(told_started_, true)) return;
        event.request = request_;
    }
    event.already_walked = already_walked;
    event.counts = counts;
    log_.event(event);
}

bool RunLife::end(RunOutcome outcome, const RunCounts& counts) {
    std::optional<RunStarted> tell_started;
    {
        std::lock_guard lock(mutex_);
        if (!std::exchange(begun_, false)) return false;
        if (!std::exchange(told_started_, true)) {
            tell_started = RunStarted{request_, 0, counts};
        }
        outcome_ = outcome;
    }
    control_.finished();
    if (tell_started) log_.event(*tell_started);
    log_.event(RunEnded{outcome, counts});
    return true;
}

}  // namespace quellvar
