// The process-status entries that the library binds by name from the module "psapi.so".
// Names, argument order, records and results are the platform's; pointer-sized and SIZE_T
// fields are 64-bit on a 64-bit build.
#pragma once

#include "psapi/kernel32.h"

using HMODULE = void*;

struct MODULEINFO {
    LPVOID lpBaseOfDll;  // lowest address at which the module's file is mapped from offset 0
    DWORD SizeOfImage;   // bytes from the base to the end of the file's last mapping
    LPVOID EntryPoint;   // the ELF entry point relocated by the load bias; 0 when unknown
};

// Linux sources of the counters, one line a field (bytes unless said otherwise):
struct PROCESS_MEMORY_COUNTERS {
    DWORD cb;                           // size of this record
    DWORD PageFaultCount;               // stat fields 10 minflt + 12 majflt (a count)
    SIZE_T PeakWorkingSetSize;          // status VmHWM
    SIZE_T WorkingSetSize;              // status VmRSS
    SIZE_T QuotaPeakPagedPoolUsage;     // no Linux equivalent: 0
    SIZE_T QuotaPagedPoolUsage;         // no Linux equivalent: 0
    SIZE_T QuotaPeakNonPagedPoolUsage;  // no Linux equivalent: 0
    SIZE_T QuotaNonPagedPoolUsage;      // no Linux equivalent: 0
    SIZE_T PagefileUsage;               // status RssAnon + VmSwap (private committed bytes)
    SIZE_T PeakPagefileUsage;           // see the implementation's header for the choice made
};

// cb and *lpcbNeeded are bytes. EnumProcesses writes at most cb bytes and reports the bytes
// written; a caller that sees *lpcbNeeded == cb grows its buffer and asks again.
PSAPI_API BOOL EnumProcesses(DWORD* lpidProcess, DWORD cb, LPDWORD lpcbNeeded);
// *lpcbNeeded is the bytes needed for every module, which may exceed cb. Entry 0 is the
// executable. A module handle is the module's base address.
PSAPI_API BOOL EnumProcessModules(HANDLE hProcess, HMODULE* lphModule, DWORD cb,
                                  LPDWORD lpcbNeeded);
// Load addresses of the kernel image and of every loaded kernel module; *lpcbNeeded is the bytes
// needed for all of them. Addresses hidden from the caller read 0.
PSAPI_API BOOL EnumDeviceDrivers(LPVOID* lpImageBase, DWORD cb, LPDWORD lpcbNeeded);
// Text entries write at most nSize bytes including a terminating zero (truncating longer text)
// and return the characters copied, without the terminator; 0 on failure, buffer untouched.
PSAPI_API DWORD GetModuleBaseNameA(HANDLE hProcess, HMODULE hModule, LPSTR lpBaseName,
                                   DWORD nSize);
PSAPI_API DWORD GetModuleFileNameExA(HANDLE hProcess, HMODULE hModule, LPSTR lpFilename,
                                     DWORD nSize);
PSAPI_API DWORD GetDeviceDriverBaseNameA(LPVOID ImageBase, LPSTR lpBaseName, DWORD nSize);
PSAPI_API DWORD GetDeviceDriverFileNameA(LPVOID ImageBase, LPSTR lpFilename, DWORD nSize);
PSAPI_API BOOL GetModuleInformation(HANDLE hProcess, HMODULE hModule, MODULEINFO* lpmodinfo,
                                    DWORD cb);
PSAPI_API BOOL GetProcessMemoryInfo(HANDLE Process, PROCESS_MEMORY_COUNTERS* ppsmemCounters,
                                    DWORD cb);

using PFN_EnumProcesses = BOOL (*)(DWORD*, DWORD, LPDWORD);
using PFN_EnumProcessModules = BOOL (*)(HANDLE, HMODULE*, DWORD, LPDWORD);
using PFN_EnumDeviceDrivers = BOOL (*)(LPVOID*, DWORD, LPDWORD);
using PFN_GetModuleBaseNameA = DWORD (*)(HANDLE, HMODULE, LPSTR, DWORD);
using PFN_GetModuleFileNameExA = DWORD (*)(HANDLE, HMODULE, LPSTR, DWORD);
using PFN_GetDeviceDriverBaseNameA = DWORD (*)(LPVOID, LPSTR, DWORD);
using PFN_GetDeviceDriverFileNameA = DWORD (*)(LPVOID, LPSTR, DWORD);
using PFN_GetModuleInformation = BOOL (*)(HANDLE, HMODULE, MODULEINFO*, DWORD);
using PFN_GetProcessMemoryInfo = BOOL (*)(HANDLE, PROCESS_MEMORY_COUNTERS*, DWORD);
