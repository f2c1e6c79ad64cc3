/*
 * Cancelling kills the registered process groups and wakes sleepers; one mutex guards the group
 * list and the setting of the flag.
 */
#include "webdriver/cancel_token.hpp"

#include <algorithm>

#include "platform/process.hpp"

namespace quellvar::webdriver {

void CancelToken::cancel() noexcept {
    {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
        for (platform::ProcessId group : groups_) platform::kill_process_group(group);
    }
    woken_.notify_all();
}

bool CancelToken::sleep_for(std::chrono::steady_clock::duration duration) const {
    std::unique_lock lock(mutex_);
    // True when the whole duration passed, false once cancelled, at once if that came before the
    // call.
    return !woken_.wait_for(lock, duration, [this] { return cancelled_.load(); });
}

void CancelToken::check() const {
    if (cancelled_) throw Cancelled();
}

void CancelToken::enter(platform::ProcessId group) {
    std::lock_guard lock(mutex_);
    groups_.push_back(group);
    // A group entered after cancel() missed its loop, so it is killed here.
    if (cancelled_) platform::kill_process_group(group);
}

void CancelToken::leave(platform::ProcessId group) noexcept {
    std::lock_guard lock(mutex_);
    auto found = std::find(groups_.begin(), groups_.end(), group);
    if (found != groups_.end()) groups_.erase(found);
}

}  // namespace quellvar::webdriver
