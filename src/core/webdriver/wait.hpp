#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shared/time_limits.hpp"
#include "webdriver/by.hpp"
#include "webdriver/element.hpp"
#include "webdriver/error.hpp"
#include "webdriver/session.hpp"

namespace quellvar::webdriver {

// Something to wait for: a check that returns the awaited value, or nothing
// while it does not hold yet, and words for the time-out message.
template <class T>
struct Condition {
    std::string description;
    std::function<std::optional<T>(Session&)> check;
};

// An explicit wait: checks a condition, then again every poll interval, until
// it holds or the limit has passed. A missing element means "not yet"; every
// other error ends the wait at once and passes through.
class Wait {
  public:
    static constexpr std::chrono::milliseconds DEFAULT_POLL = POLL_INTERVAL;

    // No wait lasts past `deadline` (none: only the limit bounds it).
    Wait(Session& session, std::chrono::milliseconds limit,
         std::chrono::milliseconds poll = DEFAULT_POLL,
         std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt)
        : session_(session), limit_(limit), poll_(poll), deadline_(deadline) {}

    // The condition's value; TimeoutError naming the condition when the
    // limit (or the deadline) passes first.
    template <class T>
    T until(const Condition<T>& condition) const {
        using Clock = std::chrono::steady_clock;
        auto deadline = Clock::now() + limit_;
        if (deadline_ && *deadline_ < deadline) deadline = *deadline_;
        while (true) {
            try {
                if (std::optional<T> value = condition.check(session_)) return std::move(*value);
            } catch (const W3CError& e) {
                if (!e.is_no_such_element()) throw;
            }
            const auto now = Clock::now();
            if (now >= deadline) throw TimeoutError(timeout_message(condition.description));
            std::this_thread::sleep_for(std::min<Clock::duration>(poll_, deadline - now));
        }
    }

    std::chrono::milliseconds limit() const { return limit_; }
    std::chrono::milliseconds poll() const { return poll_; }

  private:
    std::string timeout_message(const std::string& description) const;

    Session& session_;
    std::chrono::milliseconds limit_;
    std::chrono::milliseconds poll_;
    std::optional<std::chrono::steady_clock::time_point> deadline_;
};

// The element is in the page.
Condition<Element> presence_of_element_located(const By& by);
// The browser has more than `count` windows; the value is their handles.
Condition<std::vector<std::string>> number_of_windows_to_be_greater_than(size_t count);

}  // namespace quellvar::webdriver
