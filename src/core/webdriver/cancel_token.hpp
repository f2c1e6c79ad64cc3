#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "platform/process.hpp"
#include "webdriver/error.hpp"

namespace quellvar::webdriver {

// A browser start called off by another thread.
class Cancelled : public Error {
  public:
    Cancelled() : Error("the browser start was called off") {}
    explicit Cancelled(const std::string& what) : Error(what) {}
};

// Lets another thread call off browser starts that are under way, and every
// later one. A start registers the ChromeDriver it is starting; cancel()
// kills that ChromeDriver with everything it started, so that a start
// waiting on it fails at once, and the start then throws Cancelled.
class CancelToken {
  public:
    void cancel() noexcept;
    bool cancelled() const noexcept { return cancelled_; }
    // Throws Cancelled once cancel() has been called.
    void check() const;
    // Sleeps for `duration`, woken at once by cancel(); false when the token
    // is cancelled before or meanwhile.
    bool sleep_for(std::chrono::steady_clock::duration duration) const;

    // The process group of a ChromeDriver being started; killed at once when
    // the token is already cancelled. Leave it before the group's leader is
    // reaped, so that cancel() never reaches a group whose id was reused.
    void enter(platform::ProcessId group);
    void leave(platform::ProcessId group) noexcept;

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable woken_;
    std::atomic<bool> cancelled_{false};
    std::vector<platform::ProcessId> groups_;
};

}  // namespace quellvar::webdriver
