#pragma once

#include <sys/types.h>

namespace quellvar::webdriver {

// Makes sure that no ChromeDriver or browser outlives the program, even when
// the program is killed or crashes and cannot quit them itself.
//
// On first use the program forks a small watchdog process that holds one end
// of a socket whose other end only the program holds. The kernel closes that
// end whatever way the program ends, and the watchdog, reading end-of-file,
// kills every process group it was told about, then ends. The watchdog
// ignores the terminal's signals (Ctrl+C, hang-up, Ctrl+Z), which reach it
// with the program's process group, so it is still there when it is needed.
// A watchdog that ended early is replaced at the next watch.
//
// Safe to call from any thread; failures only leave a group unwatched.

// From now on, the group dies with the program.
void watch_process_group(pid_t group) noexcept;

// Forgets the group. Call before the group's leader is reaped, so that the
// watchdog never kills a group whose id went to another process.
void unwatch_process_group(pid_t group) noexcept;

// The watchdog's pid, or -1 while there is none (tests).
pid_t lifeline_watchdog() noexcept;

}  // namespace quellvar::webdriver
