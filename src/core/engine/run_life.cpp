#include "engine/run_life.hpp"

#include <utility>

namespace quellvar {

void RunLife::begin(std::uint64_t count) {
    std::lock_guard lock(mutex_);
    state_ = State::Running;
    told_started_ = false;
    count_ = count;
    outcome_ = RunOutcome::Running;
}

void RunLife::started(const RunStarted& event) {
    {
        std::lock_guard lock(mutex_);
        if (state_ != State::Running || std::exchange(told_started_, true)) return;
    }
    log_.event(event);
}

bool RunLife::end(RunOutcome outcome, const RunCounts& counts) {
    bool tell_started = false;
    std::uint64_t count = 0;
    {
        std::lock_guard lock(mutex_);
        if (state_ != State::Running) return false;
        state_ = State::Ended;
        tell_started = !std::exchange(told_started_, true);
        count = count_;
        outcome_ = outcome;
    }
    control_.finished();
    if (tell_started) log_.event(RunStarted{count, 0, counts});
    log_.event(RunEnded{outcome, counts});
    return true;
}

RunLife::State RunLife::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

}  // namespace quellvar
