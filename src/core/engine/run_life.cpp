#include "engine/run_life.hpp"

#include <optional>
#include <utility>

namespace quellvar {

void RunLife::begin(RunRequest request) {
    std::lock_guard lock(mutex_);
    state_ = State::Running;
    told_started_ = false;
    request_ = std::move(request);
    outcome_ = RunOutcome::Running;
}

void RunLife::started(std::uint64_t already_walked, const RunCounts& counts) {
    RunStarted event;
    {
        std::lock_guard lock(mutex_);
        if (state_ != State::Running || std::exchange(told_started_, true)) return;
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
        if (state_ != State::Running) return false;
        state_ = State::Ended;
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

RunLife::State RunLife::state() const {
    {
        std::lock_guard lock(mutex_);
        if (state_ != State::Running) return state_;
    }
    switch (control_.go()) {
        case RunControl::Go::On:
            return State::Running;
        case RunControl::Go::Stopped:
            return State::Stopping;
        case RunControl::Go::Ending:
            return State::Ending;
    }
    return State::Running;
}

}  // namespace quellvar
