// The module psapi.so: the platform's entry names over the shared core.
#include "core.h"

// lpcbNeeded receives the bytes written, not the bytes a full list would take: with 500 processes
// and a cb of 400, 100 ids are copied and it reads 400. A result that fills the buffer may
// therefore be cut short, and the caller has to retry with a larger one.
PSAPI_API BOOL EnumProcesses(DWORD* lpidProcess, DWORD cb, LPDWORD lpcbNeeded) {
    return psapi::core::EnumProcesses(lpidProcess, cb, lpcbNeeded);
}

PSAPI_API BOOL EnumProcessModules(HANDLE hProcess, HMODULE* lphModule, DWORD cb,
                                  LPDWORD lpcbNeeded) {
    return psapi::core::EnumProcessModules(hProcess, lphModule, cb, lpcbNeeded);
}

PSAPI_API BOOL EnumDeviceDrivers(LPVOID* lpImageBase, DWORD cb, LPDWORD lpcbNeeded) {
    return psapi::core::EnumDeviceDrivers(lpImageBase, cb, lpcbNeeded);
}

PSAPI_API DWORD GetModuleBaseNameA(HANDLE hProcess, HMODULE hModule, LPSTR lpBaseName,
                                   DWORD nSize) {
    return psapi::core::GetModuleBaseNameA(hProcess, hModule, lpBaseName, nSize);
}

PSAPI_API DWORD GetModuleFileNameExA(HANDLE hProcess, HMODULE hModule, LPSTR lpFilename,
                                     DWORD nSize) {
    return psapi::core::GetModuleFileNameExA(hProcess, hModule, lpFilename, nSize);
}

PSAPI_API DWORD GetDeviceDriverBaseNameA(LPVOID ImageBase, LPSTR lpBaseName, DWORD nSize) {
    return psapi::core::GetDeviceDriverBaseNameA(ImageBase, lpBaseName, nSize);
}

PSAPI_API DWORD GetDeviceDriverFileNameA(LPVOID ImageBase, LPSTR lpFilename, DWORD nSize) {
    return psapi::core::GetDeviceDriverFileNameA(ImageBase, lpFilename, nSize);
}

PSAPI_API BOOL GetModuleInformation(HANDLE hProcess, HMODULE hModule, MODULEINFO* lpmodinfo,
                                    DWORD cb) {
    return psapi::core::GetModuleInformation(hProcess, hModule, lpmodinfo, cb);
}

// A cb below sizeof(PROCESS_MEMORY_COUNTERS) is refused, and a larger one still gets only that
// structure. The peak pagefile figure is the largest value read through this handle, so two
// handles to one process can report different peaks.
PSAPI_API BOOL GetProcessMemoryInfo(HANDLE Process, PROCESS_MEMORY_COUNTERS* ppsmemCounters,
                                    DWORD cb) {
    return psapi::core::GetProcessMemoryInfo(Process, ppsmemCounters, cb);
}
