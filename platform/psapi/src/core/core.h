// The process-status entries behind psapi.so and kernel32.so. One shared library holds the
// handle table, so a handle that kernel32.so's OpenProcess gives is one that psapi.so's entries
// accept. Every entry is serialised by one lock and lets no exception out.
#pragma once

#include <cstddef>
#include <string>

#include "psapi/psapi.h"

#if defined(PSAPI_CORE_BUILDING)
#define PSAPI_CORE_API __attribute__((visibility("default")))
#else
#define PSAPI_CORE_API
#endif

namespace psapi {
struct DriverSources;
}

namespace psapi::core {

PSAPI_CORE_API HANDLE OpenProcess(DWORD access, BOOL inherit, DWORD pid);
PSAPI_CORE_API BOOL CloseHandle(HANDLE handle);
PSAPI_CORE_API BOOL GetProcessTimes(HANDLE process, FILETIME* creation, FILETIME* exit,
                                    FILETIME* kernel, FILETIME* user);
PSAPI_CORE_API BOOL FileTimeToSystemTime(const FILETIME* file_time, SYSTEMTIME* system_time);
// The calling thread's last error, which every failing entry sets (last_error.h).
PSAPI_CORE_API DWORD GetLastError();
PSAPI_CORE_API void SetLastError(DWORD error);

PSAPI_CORE_API BOOL EnumProcesses(DWORD* ids, DWORD cb, DWORD* needed);
PSAPI_CORE_API BOOL EnumProcessModules(HANDLE process, HMODULE* modules, DWORD cb, DWORD* needed);
PSAPI_CORE_API DWORD GetModuleBaseNameA(HANDLE process, HMODULE module, char* buffer, DWORD size);
PSAPI_CORE_API DWORD GetModuleFileNameExA(HANDLE process, HMODULE module, char* buffer, DWORD size);
PSAPI_CORE_API BOOL GetModuleInformation(HANDLE process, HMODULE module, MODULEINFO* info,
                                         DWORD cb);
PSAPI_CORE_API BOOL GetProcessMemoryInfo(HANDLE process, PROCESS_MEMORY_COUNTERS* counters,
                                         DWORD cb);

PSAPI_CORE_API BOOL EnumDeviceDrivers(LPVOID* addresses, DWORD cb, DWORD* needed);
PSAPI_CORE_API DWORD GetDeviceDriverBaseNameA(LPVOID address, char* buffer, DWORD size);
PSAPI_CORE_API DWORD GetDeviceDriverFileNameA(LPVOID address, char* buffer, DWORD size);

// For tests: read processes from another /proc tree and drivers from other sources (closes
// every open handle first), and count the handles still open.
PSAPI_CORE_API bool UseSourcesForTesting(const std::string& proc_root,
                                         const DriverSources& drivers);
PSAPI_CORE_API std::size_t OpenHandleCount();

}  // namespace psapi::core
