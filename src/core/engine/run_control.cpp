#include "engine/run_control.hpp"

#include <utility>

namespace quellvar {

void RunControl::begin() {
    std::lock_guard lock(mutex_);
    cancel_.store(std::make_shared<webdriver::CancelToken>());
    end_reason_.reset();
    stop_told_ = false;
    ending_ = false;
    finished_ = false;
    running_ = true;
    begun_ = true;
}

void RunControl::finished() {
    running_ = false;
    finished_ = true;
}

// Passing through the mutex first closes a gap: a sleeper that has just read the old flag is
// waiting by the time the notification goes out.
void RunControl::wake() {
    { std::lock_guard lock(mutex_); }
    wake_.notify_all();
}

void RunControl::stop() {
    running_ = false;
    wake();
}

void RunControl::call_off() {
    // Cancelled before the flag falls, so whoever sees this stop also sees called_off().
    cancel_.load()->cancel();
    running_ = false;
    wake();
}

void RunControl::end(RunOutcome why) {
    {
        std::lock_guard lock(mutex_);
        if (!end_reason_) end_reason_ = why;
        ending_ = true;
    }
    wake_.notify_all();
}

RunState RunControl::state() const {
    if (finished_) return RunState::Ended;
    if (!begun_) return RunState::Idle;
    if (ending_) return RunState::Ending;
    if (running_) return RunState::Running;
    return called_off() ? RunState::Closing : RunState::Stopping;
}

bool RunControl::called_off() const { return cancel_.load()->cancelled(); }

std::optional<RunOutcome> RunControl::end_reason() const {
    std::lock_guard lock(mutex_);
    return end_reason_;
}

bool RunControl::first_to_tell_stop() {
    std::lock_guard lock(mutex_);
    return !std::exchange(stop_told_, true);
}

bool RunControl::sleep_until(std::chrono::steady_clock::time_point until) {
    std::unique_lock lock(mutex_);
    return !wake_.wait_until(lock, until, [&] { return state() != RunState::Running; });
}

std::shared_ptr<webdriver::CancelToken> RunControl::cancel_token() const { return cancel_.load(); }

}  // namespace quellvar
