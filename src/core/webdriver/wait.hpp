#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "shared/expected.hpp"
#include "shared/time_limits.hpp"
#include "webdriver/by.hpp"
#include "webdriver/cancel_token.hpp"
#include "webdriver/element.hpp"
#include "webdriver/error.hpp"
#include "webdriver/session.hpp"

namespace quellvar::webdriver {

// Why a wait ended without its value.
enum class WaitEnd {
    RanOut,     // the limit (or the deadline) passed first
    Cancelled,  // the token it watched was cancelled
};

// The awaited value, or why the wait ended without it.
template <class T>
using Waited = Expected<T, WaitEnd>;

// Sleeps for `duration`, cut short when `cancel` (if any) is cancelled;
// false when it was.
inline bool pause(std::chrono::steady_clock::duration duration, const CancelToken* cancel) {
    if (!cancel) {
        std::this_thread::sleep_for(duration);
        return true;
    }
    return cancel->sleep_for(duration);
}

// The one polling loop: looks with `check` (which gives the value, or
// nothing while it is not there yet) at once, then again every `poll`,
// until it gives a value, `limit` has passed (or `deadline`, the earlier of
// the two), or `cancel` is cancelled, which ends a sleep at once. What
// `check` throws passes through.
template <class Check>
auto poll_until(Check&& check, std::chrono::milliseconds limit, std::chrono::milliseconds poll,
                std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt,
                const CancelToken* cancel = nullptr)
    -> Waited<typename std::invoke_result_t<Check&>::value_type> {
    using Clock = std::chrono::steady_clock;
    auto end = Clock::now() + limit;
    if (deadline && *deadline < end) end = *deadline;
    while (true) {
        if (cancel && cancel->cancelled()) return unexpected(WaitEnd::Cancelled);
        if (auto value = check()) return std::move(*value);
        const auto now = Clock::now();
        if (now >= end) return unexpected(WaitEnd::RanOut);
        if (!pause(std::min<Clock::duration>(poll, end - now), cancel))
            return unexpected(WaitEnd::Cancelled);
    }
}

// Something to wait for: a check that returns the awaited value, or nothing
// while it does not hold yet, and words for the time-out message.
template <class T>
struct Condition {
    std::string description;
    std::function<std::optional<T>(Session&)> check;
};

// An explicit wait in a browser: poll_until with a condition on the
// session. A missing element means "not yet"; every other error ends the
// wait at once and passes through.
class Wait {
  public:
    static constexpr std::chrono::milliseconds DEFAULT_POLL = POLL_INTERVAL;

    // No wait lasts past `deadline` (none: only the limit bounds it); a
    // cancel of `cancel` (none: nothing) ends a wait at once.
    Wait(Session& session, std::chrono::milliseconds limit,
         std::chrono::milliseconds poll = DEFAULT_POLL,
         std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt,
         const CancelToken* cancel = nullptr)
        : session_(session), limit_(limit), poll_(poll), deadline_(deadline), cancel_(cancel) {}

    // The condition's value, or why the wait ended without it.
    template <class T>
    Waited<T> until(const Condition<T>& condition) const {
        return poll_until(
            [&]() -> std::optional<T> {
                try {
                    return condition.check(session_);
                } catch (const W3CError& e) {
                    if (!e.is_no_such_element()) throw;
                    return std::nullopt;
                }
            },
            limit_, poll_, deadline_, cancel_);
    }

    // until() for a step whose other commands throw: the value, else
    // TimeoutError naming the condition, or Cancelled.
    template <class T>
    T value_of(const Condition<T>& condition) const {
        Waited<T> waited = until(condition);
        if (waited) return std::move(*waited);
        if (waited.error() == WaitEnd::Cancelled) throw Cancelled(CANCELLED_MESSAGE);
        throw TimeoutError(ran_out_message(condition.description));
    }

    // "timed out after {limit} s waiting for {description}".
    std::string ran_out_message(const std::string& description) const;

    std::chrono::milliseconds limit() const { return limit_; }
    std::chrono::milliseconds poll() const { return poll_; }
    const CancelToken* cancel() const { return cancel_; }

    static constexpr const char* CANCELLED_MESSAGE = "the run was called off";

  private:
    Session& session_;
    std::chrono::milliseconds limit_;
    std::chrono::milliseconds poll_;
    std::optional<std::chrono::steady_clock::time_point> deadline_;
    const CancelToken* cancel_;
};

// The element is in the page.
Condition<Element> presence_of_element_located(const By& by);
// The browser has more than `count` windows; the value is their handles.
Condition<std::vector<std::string>> number_of_windows_to_be_greater_than(size_t count);

}  // namespace quellvar::webdriver
