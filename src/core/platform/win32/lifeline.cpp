#include "platform/lifeline.hpp"

#include <windows.h>

#include "platform/win32/process_table.hpp"

namespace quellvar::platform {

namespace {

// Sets or clears the job limit that ends every process of a group when the
// last handle to its job closes. Only this program holds one (the job handle
// is never inheritable), so that happens when it ends, however it ends.
void kill_on_close(ProcessId group, bool kill) noexcept {
    auto& table = win32::process_table();
    std::lock_guard lock(table.mutex);
    const auto found = table.children.find(group);
    if (found == table.children.end() || !found->second.job) return;
    HANDLE job = found->second.job;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    if (!QueryInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits,
                                   nullptr)) {
        return;
    }
    if (kill) {
        limits.BasicLimitInformation.LimitFlags |= JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    } else {
        limits.BasicLimitInformation.LimitFlags &= ~JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    }
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
}

}  // namespace

void watch_process_group(ProcessId group) noexcept { kill_on_close(group, true); }

void unwatch_process_group(ProcessId group) noexcept { kill_on_close(group, false); }

long lifeline_watchdog() noexcept { return -1; }

}  // namespace quellvar::platform
