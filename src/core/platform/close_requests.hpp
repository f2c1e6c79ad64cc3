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
// end-session message returns, so these wait for this, at most
// CLOSE_WAIT_LIMIT after the request. Does nothing on POSIX, where the
// program ends by itself.
void close_request_done() noexcept;

// How long the system lets a program work after a Close, and how much of
// that the program gives its own work (saving, ending its browsers), the rest
// being for its end. Windows ends a console program about 5 s after the
// console closed or the session ended, whatever its handler does; POSIX
// service managers wait far longer (systemd: 90 s) and a closed terminal
// forever.
#ifdef _WIN32
inline constexpr std::chrono::milliseconds CLOSE_WAIT_LIMIT{4500};
inline constexpr std::chrono::milliseconds CLOSE_WORK_LIMIT{3500};
#else
inline constexpr std::chrono::milliseconds CLOSE_WAIT_LIMIT{20000};
inline constexpr std::chrono::milliseconds CLOSE_WORK_LIMIT{15000};
#endif

// While a run is on (`hold`), asks the system to let the session end (a
// shutdown, a log-off) only once the run has saved. Windows: the end-session
// query is then answered "not yet", with the reason shown beside the
// program's name while Windows waits, and a Close is heard at once, so that
// the run saves and ends; once the program lets go (hold false), Windows
// goes on. Nothing on POSIX, which asks no program before the end. Call
// after listen_for_close_requests().
void hold_session_end(bool hold) noexcept;

}  // namespace quellvar::platform
