// The module kernel32.so: the platform's entry names over the shared core.
#include "core.h"

// bInheritHandle has no effect in the core. An access mask of 0, or one with bits outside
// kGrantableAccess, fails with ERROR_INVALID_PARAMETER before the process is looked at.
PSAPI_API HANDLE OpenProcess(DWORD dwDesiredAccess, BOOL bInheritHandle, DWORD dwProcessId) {
    return psapi::core::OpenProcess(dwDesiredAccess, bInheritHandle, dwProcessId);
}

PSAPI_API BOOL CloseHandle(HANDLE hObject) {
    return psapi::core::CloseHandle(hObject);
}

// All four output pointers must be non-null, and none is written on failure. On success the exit
// time is zero.
PSAPI_API BOOL GetProcessTimes(HANDLE hProcess, FILETIME* lpCreationTime, FILETIME* lpExitTime,
                               FILETIME* lpKernelTime, FILETIME* lpUserTime) {
    return psapi::core::GetProcessTimes(hProcess, lpCreationTime, lpExitTime, lpKernelTime,
                                        lpUserTime);
}

PSAPI_API BOOL FileTimeToSystemTime(const FILETIME* lpFileTime, SYSTEMTIME* lpSystemTime) {
    return psapi::core::FileTimeToSystemTime(lpFileTime, lpSystemTime);
}

PSAPI_API DWORD GetLastError() {
    return psapi::core::GetLastError();
}

PSAPI_API void SetLastError(DWORD dwErrCode) {
    psapi::core::SetLastError(dwErrCode);
}
