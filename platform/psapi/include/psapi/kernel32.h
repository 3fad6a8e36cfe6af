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

// Returns a handle that pins the process (0 when it does not exist or the access is refused).
PSAPI_API HANDLE OpenProcess(DWORD dwDesiredAccess, BOOL bInheritHandle, DWORD dwProcessId);
PSAPI_API BOOL CloseHandle(HANDLE hObject);
// Creation is a point in time; kernel and user are durations summed over all threads; exit is 0
// while the process runs.
PSAPI_API BOOL GetProcessTimes(HANDLE hProcess, FILETIME* lpCreationTime, FILETIME* lpExitTime,
                               FILETIME* lpKernelTime, FILETIME* lpUserTime);
// Fails (returns 0) for a value of 2^63 or more.
PSAPI_API BOOL FileTimeToSystemTime(const FILETIME* lpFileTime, SYSTEMTIME* lpSystemTime);

using PFN_OpenProcess = HANDLE (*)(DWORD, BOOL, DWORD);
using PFN_CloseHandle = BOOL (*)(HANDLE);
using PFN_GetProcessTimes = BOOL (*)(HANDLE, FILETIME*, FILETIME*, FILETIME*, FILETIME*);
using PFN_FileTimeToSystemTime = BOOL (*)(const FILETIME*, SYSTEMTIME*);
