/*
 * Keeps whether the run goes on and wakes sleeping workers when that changes. The flags are
 * atomic, so go() takes no lock and can serve as the sleepers' wait condition under mutex_.
 */
#include "engine/run_control.hpp"

#include <utility>

namespace quellvar {

void RunControl::begin() {
    std::lock_guard lock(mutex_);
    cancel_.store(std::make_shared<webdriver::CancelToken>());
    end_reason_.reset();
    stop_told_ = false;
    ending_ = false;
    running_ = true;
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

RunControl::Go RunControl::go() const {
    // An end outranks a stop when both are set.
    if (ending_) return Go::Ending;
    return running_ ? Go::On : Go::Stopped;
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
    // True means the full time passed; a stop made before the call returns false at once.
    return !wake_.wait_until(lock, until, [&] { return go() != Go::On; });
}

std::shared_ptr<webdriver::CancelToken> RunControl::cancel_token() const { return cancel_.load(); }

}  // namespace quellvar
