// Processes: opening and closing handles, the id list, times and memory counters.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <new>

#include "access.h"
#include "calendar.h"
#include "core.h"
#include "kernel_threads.h"
#include "last_error.h"
#include "state.h"

namespace psapi::core {

namespace {

// How to tell whether `pid` leads a thread group: not at all when the latest listing of our
// own /proc holds it and still vouches for it.
ThreadCheck CheckFor(State& state, DWORD pid) {
    if (!state.proc_root_is_ours) {
        return ThreadCheck::kStatus;
    }
    const bool listed = std::binary_search(state.listed.begin(), state.listed.end(), pid);
    return listed && state.listing_trust.Vouches(pid, std::chrono::steady_clock::now(),
                                                 [&] { return ReadIdCursor(ProcRoot(state)); })
               ? ThreadCheck::kListed
               : ThreadCheck::kPidfd;
}

}  // namespace

HANDLE OpenProcess(DWORD access, BOOL /*inherit: no child ever inherits these handles*/,
                   DWORD pid) try {
    if (access == 0 || (access & ~kGrantableAccess) != 0) {
        return Fail<HANDLE>(ERROR_INVALID_PARAMETER);
    }
    Locked state;
    const int root = ProcRoot(*state);
    if (root < 0) {
        return Fail<HANDLE>(ErrorFromErrno(errno, ERROR_ACCESS_DENIED));
    }
    auto process = std::make_unique<ProcessHandle>();
    const bool read_memory = (access & (PROCESS_VM_READ | PROCESS_QUERY_INFORMATION)) != 0;
    switch (OpenProcessDir(root, pid, read_memory, process->fds, CheckFor(*state, pid),
                           MapsOpen::kWhenNeeded)) {
        case OpenStatus::kOk:
            break;
        case OpenStatus::kNoProcess:
            return Fail<HANDLE>(ERROR_INVALID_PARAMETER);
        case OpenStatus::kAccessDenied:
            return Fail<HANDLE>(ERROR_ACCESS_DENIED);
        case OpenStatus::kFailed:
            // Most often no descriptor was left to pin the process: that must not read as a
            // refusal, so errno decides.
            return Fail<HANDLE>(ErrorFromErrno(errno, ERROR_ACCESS_DENIED));
    }
    process->pid = pid;
    process->access = access;
    HANDLE handle = state->handles.Insert(std::move(process));
    return handle != nullptr ? handle : Fail<HANDLE>(ERROR_TOO_MANY_OPEN_FILES);
} catch (const std::bad_alloc&) {
    return Fail<HANDLE>(ERROR_NOT_ENOUGH_MEMORY);
}

BOOL CloseHandle(HANDLE handle) {
    Locked state;
    return state->handles.Erase(handle) ? 1 : Fail(ERROR_INVALID_HANDLE);
}

BOOL GetProcessTimes(HANDLE handle, FILETIME* creation, FILETIME* exit, FILETIME* kernel,
                     FILETIME* user) try {
    if (creation == nullptr || exit == nullptr || kernel == nullptr || user == nullptr) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    Locked state;
    const ProcessHandle* process = state->handles.Find(handle);
    if (process == nullptr) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    if (!MayQuery(process->access)) {
        return Fail(ERROR_ACCESS_DENIED);
    }
    if (!state->boot_time) {
        errno = 0;
        state->boot_time = ReadBootTime(ProcRoot(*state));
        if (!state->boot_time) {
            return Fail(ErrorFromErrno(errno, ERROR_INVALID_PARAMETER));
        }
    }
    const long ticks = ::sysconf(_SC_CLK_TCK);
    errno = 0;
    const auto times = ReadProcessTimes(process->fds.dir.get(), *state->boot_time,
                                        ticks > 0 ? static_cast<std::uint64_t>(ticks) : 0);
    if (!times) {
        // Most often the process has ended and been reaped.
        return Fail(ErrorFromErrno(errno, ERROR_INVALID_PARAMETER));
    }
    *creation = ToFileTime(times->creation);
    *exit = FILETIME{0, 0};  // the process still runs, or has ended but not been reaped
    *kernel = ToFileTime(times->kernel);
    *user = ToFileTime(times->user);
    return 1;
} catch (const std::bad_alloc&) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
}

BOOL FileTimeToSystemTime(const FILETIME* file_time, SYSTEMTIME* system_time) {
    if (file_time == nullptr || system_time == nullptr) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    const auto st = SystemTimeFromFileTime(ToUint64(*file_time));
    if (!st) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    *system_time = *st;
    return 1;
}

BOOL EnumProcesses(DWORD* ids, DWORD cb, DWORD* needed) try {
    if (needed == nullptr || (ids == nullptr && cb != 0)) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    Locked state;
    errno = 0;
    const int root = ProcRoot(*state);
    // The cursor before the listing: an id handed out while it is taken is not vouched for.
    std::optional<DWORD> cursor;
    if (root >= 0 && state->proc_root_is_ours) {
        cursor = ReadIdCursor(root);
        errno = 0;
    }
    if (root < 0 || !ListProcessIds(root, state->pids)) {
        return Fail(ErrorFromErrno(errno, ERROR_ACCESS_DENIED));
    }
    LeaveOutKernelThreads(root, state->pids);
    if (state->proc_root_is_ours) {
        state->listed = state->pids;
        std::sort(state->listed.begin(), state->listed.end());
        state->listing_trust.Listed(std::chrono::steady_clock::now(), cursor);
    }
    const std::size_t count = std::min<std::size_t>(state->pids.size(), cb / sizeof(DWORD));
    std::copy_n(state->pids.begin(), count, ids);
    *needed = static_cast<DWORD>(count * sizeof(DWORD));
    return 1;
} catch (const std::bad_alloc&) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
}

BOOL GetProcessMemoryInfo(HANDLE handle, PROCESS_MEMORY_COUNTERS* counters, DWORD cb) try {
    if (counters == nullptr || cb < sizeof(PROCESS_MEMORY_COUNTERS)) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    Locked state;
    ProcessHandle* process = state->handles.Find(handle);
    if (process == nullptr) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    if (!MayReadMemory(process->access)) {
        return Fail(ERROR_ACCESS_DENIED);
    }
    errno = 0;
    const auto read = ReadMemoryCounters(process->fds.dir.get());
    if (!read) {
        return Fail(ErrorFromErrno(errno, ERROR_INVALID_PARAMETER));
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
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
}

}  // namespace psapi::core
