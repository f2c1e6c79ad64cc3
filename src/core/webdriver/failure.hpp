#pragma once

#include <exception>
#include <string>
#include <type_traits>

#include "shared/expected.hpp"

namespace quellvar::webdriver {

class Session;

// What a failed browser command says of the browser itself, told by the
// error's code and transport only: the words of a message may be the page's
// (an alert's text, a script's result, a title).
enum class BrowserSign {
    Alive,  // the browser answered: the page lacks something or refused
    Gone,   // the session is unknown, Chrome is unreachable, its tab crashed,
            // or ChromeDriver cannot be reached
    Unsure  // a time-out, or an error without a code of its own
};
BrowserSign browser_sign(const std::exception& error);

// Whether a failed browser command means the browser itself is gone rather
// than a page that lacks something. When the error alone cannot tell, the
// browser is asked again, briefly, on a connection of its own.
bool is_browser_gone(const std::exception& error, const Session& session);

// How a step with the browser failed, as its caller decides what follows.
enum class FailureKind {
    BrowserGone,    // the browser or its ChromeDriver is gone: start another
    TimedOut,       // a wait ran out, or the browser took too long to answer
    NoSuchElement,  // the page lacks what was looked for
    PageError,      // the page refused otherwise (a dialog, a stale element,
                    // a script error, a value that is not what was expected)
};

struct Failure {
    FailureKind kind = FailureKind::PageError;
    std::string message;  // the error's own words, for the log
};

// The one place where an error of a browser step becomes a Failure; whether
// the browser is gone is decided here, asking it once more when the error
// alone cannot tell.
Failure failure_of(const std::exception& error, const Session& session);

template <class T>
using Result = Expected<T, Failure>;

// Runs `step`, which talks to the browser of `session` and may throw, and
// gives its value or how it failed. Nothing but a non-standard exception
// leaves it.
template <class Step>
auto attempt(const Session& session, Step&& step) -> Result<std::invoke_result_t<Step>> {
    try {
        if constexpr (std::is_void_v<std::invoke_result_t<Step>>) {
            step();
            return {};
        } else {
            return step();
        }
    } catch (const std::exception& e) {
        return unexpected(failure_of(e, session));
    }
}

}  // namespace quellvar::webdriver
