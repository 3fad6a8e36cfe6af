// The kernel entries that the library binds by name from the module "kernel32.so".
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

// Codes of the thread's last error (GetLastError) that a failing entry sets.
inline constexpr DWORD ERROR_TOO_MANY_OPEN_FILES = 4;  // no file descriptor left
inline constexpr DWORD ERROR_ACCESS_DENIED = 5;        // the caller may not read the process
inline constexpr DWORD ERROR_INVALID_HANDLE = 6;       // a handle unknown or already closed
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;    // memory ran out
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;   // a bad argument, or no such process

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
// The last error tells the failures apart: ERROR_INVALID_PARAMETER (no such process, or a
// right that cannot be granted), ERROR_ACCESS_DENIED (refused), ERROR_TOO_MANY_OPEN_FILES (no
// descriptor left to pin it), ERROR_NOT_ENOUGH_MEMORY.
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
// The calling thread's last error: every entry of kernel32.so and psapi.so that fails sets it
// (one of the ERROR_ codes above), and a successful call leaves it as it was, so it is read
// right after a failure. Each thread has its own; a new thread starts at 0.
PSAPI_API DWORD GetLastError();
// Sets the calling thread's last error.
PSAPI_API void SetLastError(DWORD dwErrCode);

using PFN_OpenProcess = HANDLE (*)(DWORD, BOOL, DWORD);
using PFN_CloseHandle = BOOL (*)(HANDLE);
using PFN_GetProcessTimes = BOOL (*)(HANDLE, FILETIME*, FILETIME*, FILETIME*, FILETIME*);
using PFN_FileTimeToSystemTime = BOOL (*)(const FILETIME*, SYSTEMTIME*);
using PFN_GetLastError = DWORD (*)();
using PFN_SetLastError = void (*)(DWORD);
