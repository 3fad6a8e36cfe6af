// The four kernel entries that the library binds by name from the module "kernel32.so".
// Names, argument order, records and results are the platform's.
#pragma once

#include <cstddef>
#include <cstdint>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LPDWORD = DWORD*;
using BOOL = int;
using HANDLE = void*;
using LPVOID = void*;
using SIZE_T = std::size_t;
using LPSTR = char*;

#if defined(PSAPI_BUILDING)
#define PSAPI_API extern "C" __attribute__((visibility("default")))
#else
#define PSAPI_API extern "C"
#endif

// Access rights of OpenProcess.
inline constexpr DWORD PROCESS_QUERY_INFORMATION = 0x0400;
inline constexpr DWORD PROCESS_VM_READ = 0x0010;
inline constexpr DWORD PROCESS_QUERY_LIMITED_INFORMATION = 0x1000;

// A 64-bit count of 100-nanosecond intervals, low half first: a point in time counted from
// 1601-01-01 UTC, or a duration.
struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};
static_assert(sizeof(FILETIME) == 8 && sizeof(SYSTEMTIME) == 16);
static_assert(offsetof(FILETIME, dwHighDateTime) == 4);
static_assert(offsetof(SYSTEMTIME, wDayOfWeek) == 4 && offsetof(SYSTEMTIME, wDay) == 6 &&
              offsetof(SYSTEMTIME, wMilliseconds) == 14);

// Returns a handle that pins the process: a descriptor of /proc/PID, through which every later
// query of the handle reads, so a pid reused later never answers for the old process. Handles
// are small non-zero values (4, 8, 12, ...). 0 when the pid names no process (0, a thread
// rather than a process, one that has ended), when the access is refused, or when
// dwDesiredAccess asks for a right other than PROCESS_QUERY_INFORMATION, PROCESS_VM_READ,
// PROCESS_QUERY_LIMITED_INFORMATION and SYNCHRONIZE (or for none). PROCESS_VM_READ or
// PROCESS_QUERY_INFORMATION is granted only when the caller may read the process's memory map
// (same user, or privileged). bInheritHandle is ignored: no child process inherits a handle.
PSAPI_API HANDLE OpenProcess(DWORD dwDesiredAccess, BOOL bInheritHandle, DWORD dwProcessId);
// FALSE for a handle that is unknown or already closed.
PSAPI_API BOOL CloseHandle(HANDLE hObject);
// Creation is a point in time (stat field 22 after /proc/stat's btime, so to a whole second of
// the boot time and a clock tick); kernel and user are durations summed over all threads (stat
// fields 15 and 14); exit is 0, also for a zombie. Needs a query right; FALSE when the process
// has ended and been reaped.
PSAPI_API BOOL GetProcessTimes(HANDLE hProcess, FILETIME* lpCreationTime, FILETIME* lpExitTime,
                               FILETIME* lpKernelTime, FILETIME* lpUserTime);
// Fails (returns 0) for a value of 2^63 or more.
PSAPI_API BOOL FileTimeToSystemTime(const FILETIME* lpFileTime, SYSTEMTIME* lpSystemTime);

using PFN_OpenProcess = HANDLE (*)(DWORD, BOOL, DWORD);
using PFN_CloseHandle = BOOL (*)(HANDLE);
using PFN_GetProcessTimes = BOOL (*)(HANDLE, FILETIME*, FILETIME*, FILETIME*, FILETIME*);
using PFN_FileTimeToSystemTime = BOOL (*)(const FILETIME*, SYSTEMTIME*);
