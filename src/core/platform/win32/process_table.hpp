#pragma once

// The children this program started on Windows, shared by process.cpp and
// lifeline.cpp: not part of the platform layer's interface.

#include <windows.h>

#include <map>
#include <mutex>

#include "platform/process.hpp"

namespace quellvar::platform::win32 {

// A child that has not been reaped yet. Its process handle keeps its id from
// going to another process; its job handle is the only one there is, never
// inheritable, so that Windows closes it, and with it the job, when this
// program ends.
struct Child {
    HANDLE process = nullptr;
    HANDLE job = nullptr;  // its process group, or null when it has none
    // kill_process_group() ended it while it ran: Windows has no signals to
    // tell a killed process from one that ended by itself.
    bool killed = false;
};

struct ProcessTable {
    std::mutex mutex;
    std::map<ProcessId, Child> children;  // guarded by `mutex`
};

// Never destroyed: browsers may still be quit while the program exits.
ProcessTable& process_table();

}  // namespace quellvar::platform::win32
