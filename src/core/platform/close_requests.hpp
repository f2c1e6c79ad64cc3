#pragma once

#include <chrono>
#include <functional>

namespace quellvar::platform {

// The user or the system asking the program to close.
enum class CloseRequest {
    // Ctrl+C (POSIX: SIGINT; Windows: Ctrl+C and Ctrl+Break in the console).
    Interrupt,
    // The program must end: POSIX: SIGTERM, SIGHUP; Windows: the console
    // closed, the user logging off, the system shutting down, or the
    // end-session message that Windows sends to programs with windows.
    Close,
};

// From now on calls `heard` for every request of the kinds wanted; from a
// thread of the layer's own, never from a signal handler, one call at a time.
// Call once, early; POSIX also ignores SIGPIPE from then on when interrupts
// are wanted (the terminal runner: a reader of its log that went away must not
// end a run before it has saved its records). Returns false when it cannot
// listen (the program then ends the way it would without it).
bool listen_for_close_requests(bool interrupts, std::function<void(CloseRequest)> heard);

// Says that the program has done what a Close asks (saved its work, ended
// its browsers). Windows ends a program as soon as its console handler or its
// end-session message returns, so these wait for this, at most `limit` after
// the request. Does nothing on POSIX, where the program ends by itself.
void close_request_done() noexcept;
inline constexpr std::chrono::seconds CLOSE_WAIT_LIMIT{20};

}  // namespace quellvar::platform
