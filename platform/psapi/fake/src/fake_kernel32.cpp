// The kernel entries of the fake, answering from the shared script.
#include <cstdint>

#include "calendar.h"
#include "state.h"

using psapi_fake::detail::CountCall;
using psapi_fake::detail::Fail;
using psapi_fake::detail::GetState;
using psapi_fake::detail::ProcessOfHandle;

// The first process with the pid decides the outcome; a later duplicate is never reached, even
// when the first one refuses to open.
PSAPI_API HANDLE OpenProcess(DWORD, BOOL, DWORD dwProcessId) {
    CountCall("OpenProcess");
    auto& state = GetState();
    const auto& processes = state.script.processes;
    for (std::size_t i = 0; i < processes.size(); ++i) {
        if (processes[i].pid != dwProcessId) {
            continue;
        }
        if (processes[i].open_fails) {
            ++state.counters.failed_opens;
            return Fail<HANDLE>(processes[i].error);
        }
        // Takes the lowest closed slot and grows the table only when there is none. With 4, 8 and
        // 12 open and 8 closed, the next open returns 8 again.
        std::size_t slot = 0;
        while (slot < state.slots.size() && state.slots[slot] >= 0) {
            ++slot;
        }
        if (slot == state.slots.size()) {
            state.slots.push_back(-1);
        }
        // Stores the position in the script, not the pid, so two opens of one process get separate
        // handles that lead to the same entry.
        state.slots[slot] = static_cast<int>(i);
        ++state.counters.opens;
        ++state.counters.open_handles;
        return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(4 * (slot + 1)));
    }
    ++state.counters.failed_opens;
    return Fail<HANDLE>(ERROR_INVALID_PARAMETER);
}

PSAPI_API BOOL CloseHandle(HANDLE hObject) {
    CountCall("CloseHandle");
    auto& state = GetState();
    // This check also guards the indexing below: only a handle that passes it has a slot.
    if (ProcessOfHandle(hObject) == nullptr) {
        ++state.counters.failed_closes;
        return Fail(ERROR_INVALID_HANDLE);
    }
    // The slot is marked closed but not erased, since erasing it would shift the slots behind it
    // and change what their open handles mean.
    state.slots[reinterpret_cast<std::uintptr_t>(hObject) / 4 - 1] = -1;
    ++state.counters.closes;
    --state.counters.open_handles;
    return 1;
}

PSAPI_API BOOL GetProcessTimes(HANDLE hProcess, FILETIME* lpCreationTime, FILETIME* lpExitTime,
                               FILETIME* lpKernelTime, FILETIME* lpUserTime) {
    CountCall("GetProcessTimes");
    const psapi_fake::Process* process = ProcessOfHandle(hProcess);
    // The pointers are judged before the handle, so a call with both wrong reports
    // ERROR_INVALID_PARAMETER. No record is written until every check has passed.
    if (lpCreationTime == nullptr || lpExitTime == nullptr || lpKernelTime == nullptr ||
        lpUserTime == nullptr) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    if (process == nullptr) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    if (process->times_fail) {
        return Fail(process->error);
    }
    *lpCreationTime = psapi::ToFileTime(process->creation_time);
    *lpExitTime = FILETIME{0, 0};
    *lpKernelTime = psapi::ToFileTime(process->kernel_time);
    *lpUserTime = psapi::ToFileTime(process->user_time);
    return 1;
}

// Neither this entry nor SetLastError is counted, so Calls answers 0 for both.
PSAPI_API DWORD GetLastError() {
    return psapi_fake::detail::LastErrorCode();
}

PSAPI_API void SetLastError(DWORD dwErrCode) {
    psapi_fake::detail::SetLastErrorCode(dwErrCode);
}

#if !defined(PSAPI_FAKE_PARTIAL)
PSAPI_API BOOL FileTimeToSystemTime(const FILETIME* lpFileTime, SYSTEMTIME* lpSystemTime) {
    CountCall("FileTimeToSystemTime");
    // The scripted failure shares the error of a null pointer here; the script's own error value
    // is not used.
    if (lpFileTime == nullptr || lpSystemTime == nullptr || GetState().script.file_time_fails) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    const auto st = psapi::SystemTimeFromFileTime(psapi::ToUint64(*lpFileTime));
    if (!st) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    *lpSystemTime = *st;
    return 1;
}
#endif
