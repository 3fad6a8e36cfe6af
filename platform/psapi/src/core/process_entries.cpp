// Processes: opening and closing handles, the id list, times and memory counters.
#include <unistd.h>

#include <algorithm>
#include <new>

#include "access.h"
#include "calendar.h"
#include "core.h"
#include "state.h"

namespace psapi::core {

HANDLE OpenProcess(DWORD access, BOOL /*inherit: no child ever inherits these handles*/,
                   DWORD pid) try {
    if (access == 0 || (access & ~kGrantableAccess) != 0) {
        return nullptr;
    }
    Locked state;
    const int root = ProcRoot(*state);
    if (root < 0) {
        return nullptr;
    }
    auto process = std::make_unique<ProcessHandle>();
    const bool read_memory = (access & (PROCESS_VM_READ | PROCESS_QUERY_INFORMATION)) != 0;
    const ThreadCheck check = state->proc_root_is_ours ? ThreadCheck::kPidfd : ThreadCheck::kStatus;
    if (OpenProcessDir(root, pid, read_memory, process->fds, check) != OpenStatus::kOk) {
        return nullptr;
    }
    process->pid = pid;
    process->access = access;
    return state->handles.Insert(std::move(process));
} catch (const std::bad_alloc&) {
    return nullptr;
}

BOOL CloseHandle(HANDLE handle) {
    Locked state;
    return state->handles.Erase(handle) ? 1 : 0;
}

BOOL GetProcessTimes(HANDLE handle, FILETIME* creation, FILETIME* exit, FILETIME* kernel,
                     FILETIME* user) try {
    if (creation == nullptr || exit == nullptr || kernel == nullptr || user == nullptr) {
        return 0;
    }
    Locked state;
    const ProcessHandle* process = state->handles.Find(handle);
    if (process == nullptr || !MayQuery(process->access)) {
        return 0;
    }
    if (!state->boot_time) {
        state->boot_time = ReadBootTime(ProcRoot(*state));
        if (!state->boot_time) {
            return 0;
        }
    }
    const long ticks = ::sysconf(_SC_CLK_TCK);
    const auto times = ReadProcessTimes(process->fds.dir.get(), *state->boot_time,
                                        ticks > 0 ? static_cast<std::uint64_t>(ticks) : 0);
    if (!times) {
        return 0;
    }
    *creation = ToFileTime(times->creation);
    *exit = FILETIME{0, 0};  // the process still runs, or has ended but not been reaped
    *kernel = ToFileTime(times->kernel);
    *user = ToFileTime(times->user);
    return 1;
} catch (const std::bad_alloc&) {
    return 0;
}

BOOL FileTimeToSystemTime(const FILETIME* file_time, SYSTEMTIME* system_time) {
    if (file_time == nullptr || system_time == nullptr) {
        return 0;
    }
    const auto st = SystemTimeFromFileTime(ToUint64(*file_time));
    if (!st) {
        return 0;
    }
    *system_time = *st;
    return 1;
}

BOOL EnumProcesses(DWORD* ids, DWORD cb, DWORD* needed) try {
    if (needed == nullptr || (ids == nullptr && cb != 0)) {
        return 0;
    }
    Locked state;
    const int root = ProcRoot(*state);
    if (root < 0 || !ListProcessIds(root, state->pids)) {
        return 0;
    }
    const std::size_t count = std::min<std::size_t>(state->pids.size(), cb / sizeof(DWORD));
    std::copy_n(state->pids.begin(), count, ids);
    *needed = static_cast<DWORD>(count * sizeof(DWORD));
    return 1;
} catch (const std::bad_alloc&) {
    return 0;
}

BOOL GetProcessMemoryInfo(HANDLE handle, PROCESS_MEMORY_COUNTERS* counters, DWORD cb) try {
    if (counters == nullptr || cb < sizeof(PROCESS_MEMORY_COUNTERS)) {
        return 0;
    }
    Locked state;
    ProcessHandle* process = state->handles.Find(handle);
    if (process == nullptr || !MayReadMemory(process->access)) {
        return 0;
    }
    const auto read = ReadMemoryCounters(process->fds.dir.get());
    if (!read) {
        return 0;
    }
    process->peak_pagefile = std::max(process->peak_pagefile, read->pagefile);
    PROCESS_MEMORY_COUNTERS out{};
    out.cb = sizeof(PROCESS_MEMORY_COUNTERS);
    // A 32-bit count: one that no longer fits reads its largest value rather than wrapping.
    out.PageFaultCount = static_cast<DWORD>(std::min<std::uint64_t>(read->page_faults, UINT32_MAX));
    out.PeakWorkingSetSize = read->peak_working_set;
    out.WorkingSetSize = read->working_set;
    out.PagefileUsage = read->pagefile;
    out.PeakPagefileUsage = process->peak_pagefile;
    *counters = out;
    return 1;
} catch (const std::bad_alloc&) {
    return 0;
}

}  // namespace psapi::core
