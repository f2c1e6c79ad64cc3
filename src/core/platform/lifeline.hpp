#pragma once

#include "platform/process.hpp"

namespace quellvar::platform {

// Makes sure that no ChromeDriver or browser outlives the program, even when
// the program is killed or crashes and cannot quit them itself.
//
// POSIX: on first use the program forks a small watchdog process that holds
// one end of a socket whose other end only the program holds. The kernel
// closes that end whatever way the program ends, and the watchdog, reading
// end-of-file, kills every process group it was told about, then ends. The
// watchdog ignores the terminal's signals (Ctrl+C, hang-up, Ctrl+Z), which
// reach it with the program's process group, so it is still there when it is
// needed. A watchdog that ended early is replaced at the next watch.
//
// Windows: a watched group's Job Object is set to kill its processes when its
// last handle closes. Only this program holds a handle to it, and Windows
// closes the program's handles however it ends.
//
// Safe to call from any thread; failures only leave a group unwatched.

// From now on, the group dies with the program.
void watch_process_group(ProcessId group) noexcept;

// Forgets the group. Call before the group's leader is reaped, so that the
// lifeline never ends a group whose id went to another process.
void unwatch_process_group(ProcessId group) noexcept;

// The watchdog's pid, or -1 while there is none, and always on Windows, which
// needs none (tests).
long lifeline_watchdog() noexcept;

}  // namespace quellvar::platform
