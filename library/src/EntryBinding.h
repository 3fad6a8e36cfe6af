// The process-status entries, bound by module name and entry name at their first call, as the
// library has always bound them. A module that cannot be loaded raises error 53, an entry that
// cannot be found error 453; both reach the calling producer's handler.
#pragma once

#include <psapi/kernel32.h>
#include <psapi/psapi.h>

namespace corvane::entries {

// Each returns the bound entry (binding it on first use) or raises.
PFN_OpenProcess OpenProcess();
PFN_CloseHandle CloseHandle();
PFN_GetProcessTimes GetProcessTimes();
PFN_FileTimeToSystemTime FileTimeToSystemTime();
PFN_GetLastError GetLastError();
PFN_EnumProcesses EnumProcesses();
PFN_EnumProcessModules EnumProcessModules();
PFN_EnumDeviceDrivers EnumDeviceDrivers();
PFN_GetModuleBaseNameA GetModuleBaseNameA();
PFN_GetModuleFileNameExA GetModuleFileNameExA();
PFN_GetDeviceDriverBaseNameA GetDeviceDriverBaseNameA();
PFN_GetDeviceDriverFileNameA GetDeviceDriverFileNameA();
PFN_GetModuleInformation GetModuleInformation();
PFN_GetProcessMemoryInfo GetProcessMemoryInfo();

}  // namespace corvane::entries
