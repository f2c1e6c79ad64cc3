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

// How a step with the browser failed, as its caller decides what follows.
enum class FailureKind {
    BrowserGone,    // the browser or its ChromeDriver is gone: start another
    PageHung,       // the page holds the command up (a script that never returns)
                    // while the browser itself is there
    TimedOut,       // a wait ran out, or the browser took too long to answer
    NoSuchElement,  // the page lacks what was looked for
    Dialogs,        // the page's dialogs refused the step, again and again
    PageError,      // the page refused otherwise (a stale element, a script
                    // error, a value that is not what was expected)
};

// When the error alone cannot tell, the browser is asked once more, on a
// connection of its own: on this machine its DevTools endpoint, which
// answers while a page's script holds ChromeDriver up, else the remote end
// (ChromeDriver or the Grid hub).
enum class Probe { None, DevTools, RemoteEnd };
// What such a question got.
enum class Reply {
    NotAsked,
    Answered,  // an answer; one that is the page's refusal counts
    Gone,      // refused, or an answer that says the browser or session is gone
    Silent,    // no answer within the question's limit
};
struct Probes {
    Reply devtools = Reply::NotAsked;
    Reply remote_end = Reply::NotAsked;
};

// Which question settles what `error` says of the browser: none when its
// code or transport tells; the DevTools endpoint (when `devtools_at_hand`)
// for a command that ran past its limit; else the remote end.
Probe probe_for(const std::exception& error, bool devtools_at_hand);

// How a step failed, from the error and the answers to the question
// probe_for() chose. A command past its limit whose browser still answers
// its DevTools endpoint is held up by its page; so is one whose remote end
// does not answer a second question either, on a Grid, where no DevTools
// endpoint is at hand (the node's browser is not gone: the hub would say so).
FailureKind classify_failure(const std::exception& error, const Probes& probes);

// Whether a failed browser command means the browser itself is gone rather
// than a page that lacks something. When the error alone cannot tell, the
// browser is asked again, briefly, on a connection of its own.
bool is_browser_gone(const std::exception& error, const Session& session);

struct Failure {
    FailureKind kind = FailureKind::PageError;
    std::string message;  // the error's own words, for the log
};

// The one place where an error of a browser step becomes a Failure; whether
// the browser is gone, or held up by its page, is decided here, asking it
// once more when the error alone cannot tell. A wait cut short by a
// call-off (Cancelled) counts as a browser gone.
Failure failure_of(const std::exception& error, const Session& session);

// After FailureKind::PageHung: closes every page of the browser but `keep`
// (the query page's window) through the DevTools endpoint, which ends the
// command stuck in one of them, and asks whether `keep` answers again (its
// page process may be the one that the loop holds). The session's current
// window is `keep` afterwards.
enum class Freed {
    Yes,              // the pages are closed and ChromeDriver answers
    NoDevTools,       // no DevTools endpoint at hand (a Grid): the page holds
                      // the browser still
    RemoteEndSilent,  // ChromeDriver or `keep` did not answer even then: the
                      // browser is lost
};
Freed free_hung_pages(const Session& session, const std::string& keep);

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
