// The process-status entries that the library binds by name from the module "psapi.so".
// Names, argument order, records and results are the platform's; pointer-sized and SIZE_T
// fields are 64-bit on a 64-bit build.
#pragma once

#include "psapi/kernel32.h"

using HMODULE = void*;

// A module is a loaded image: a run of address-adjacent mappings of one file with at least one
// executable mapping. Files mapped only as data are no modules.
struct MODULEINFO {
    LPVOID lpBaseOfDll;  // lowest address at which the module's file is mapped from offset 0
    DWORD SizeOfImage;   // bytes from the base to the end of the image's last mapping
    LPVOID EntryPoint;   // the ELF entry point relocated by the load bias; 0 when unknown
};
static_assert(sizeof(MODULEINFO) == 3 * sizeof(void*));
static_assert(offsetof(MODULEINFO, SizeOfImage) == sizeof(void*) &&
              offsetof(MODULEINFO, EntryPoint) == 2 * sizeof(void*));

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
    SIZE_T PeakPagefileUsage;           // largest PagefileUsage read through this handle
};
// Linux keeps no peak of private memory (VmPeak is the peak of the address space, reserved but
// untouched pages included), so PeakPagefileUsage is what this handle has seen: equal to
// PagefileUsage at the first query, never below it later. A status line that is missing (a
// kernel thread or a zombie has no Vm lines) reads 0; PageFaultCount stops at 0xFFFFFFFF.
static_assert(offsetof(PROCESS_MEMORY_COUNTERS, PageFaultCount) == 4);
static_assert(offsetof(PROCESS_MEMORY_COUNTERS, PeakWorkingSetSize) == 8);
static_assert(offsetof(PROCESS_MEMORY_COUNTERS, WorkingSetSize) == 8 + sizeof(SIZE_T));
static_assert(offsetof(PROCESS_MEMORY_COUNTERS, PagefileUsage) == 8 + 6 * sizeof(SIZE_T));
static_assert(sizeof(PROCESS_MEMORY_COUNTERS) == 8 + 8 * sizeof(SIZE_T));

// An entry that fails sets the thread's last error (GetLastError of kernel32.so):
// ERROR_TOO_MANY_OPEN_FILES or ERROR_NOT_ENOUGH_MEMORY when it ran out of descriptors or
// memory, ERROR_INVALID_HANDLE for an unknown handle, ERROR_ACCESS_DENIED for a right the
// handle lacks, ERROR_INVALID_PARAMETER for a bad argument or a process without images.
//
// cb and *lpcbNeeded are bytes. EnumProcesses writes at most cb bytes and reports the bytes
// written; a caller that sees *lpcbNeeded == cb grows its buffer and asks again. Ids come in
// ascending order; Linux has no process 0, so 0 is never listed. Processes are thread groups
// with a user address space: kernel threads are left out, and kthreadd (pid 2 where the kernel
// threads are seen; absent inside a container's pid namespace) is listed in their place, to
// stand for them all. It has no modules, so its name queries fail like those of any kernel
// thread. A kernel thread is told by PF_KTHREAD in its stat flags, read for kthreadd's
// children only.
PSAPI_API BOOL EnumProcesses(DWORD* lpidProcess, DWORD cb, LPDWORD lpcbNeeded);
// *lpcbNeeded is the bytes needed for every module, which may exceed cb (lphModule may be null
// when cb is 0). Entry 0 is the executable, the others follow in address order. A module handle
// is the module's base address. The list is read once, at the handle's first module query, and
// every later module query of the handle answers from it. FALSE for a process without images
// (a kernel thread, a zombie) and for a handle opened without PROCESS_VM_READ.
PSAPI_API BOOL EnumProcessModules(HANDLE hProcess, HMODULE* lphModule, DWORD cb,
                                  LPDWORD lpcbNeeded);
// Load addresses of the kernel image (first: the address of "_text" in /proc/kallsyms) and of
// every loaded kernel module (/proc/modules), read afresh by each call; *lpcbNeeded is the bytes
// needed for all of them. Addresses hidden from the caller read 0. A kernel built without
// loadable modules lists the kernel image alone.
PSAPI_API BOOL EnumDeviceDrivers(LPVOID* lpImageBase, DWORD cb, LPDWORD lpcbNeeded);
// Text entries write at most nSize bytes including a terminating zero (truncating longer text)
// and return the characters copied, without the terminator; 0 on failure, buffer untouched.
// Module names and paths are as the mapping shows them (" (deleted)" kept, a newline of a path
// a newline); for the executable, the target of /proc/PID/exe. Only a deleted file's path ends
// in " (deleted)": a live file whose name ends so shows that space as "\040". A null hModule is
// the executable.
PSAPI_API DWORD GetModuleBaseNameA(HANDLE hProcess, HMODULE hModule, LPSTR lpBaseName, DWORD nSize);
PSAPI_API DWORD GetModuleFileNameExA(HANDLE hProcess, HMODULE hModule, LPSTR lpFilename,
                                     DWORD nSize);
// Drivers by load address, from the latest enumeration (a fresh snapshot when the address is not
// in it). Names: "vmlinux" for the kernel image, the kernel's module name ("ext4") for a
// module. Paths: /boot/vmlinuz-<release> when that file exists, a module's file from
// /lib/modules/<release>/modules.dep; empty (0 copied) when there is none. ImageBase 0 names
// no driver, since every hidden address reads 0: both return 0, buffer untouched.
PSAPI_API DWORD GetDeviceDriverBaseNameA(LPVOID ImageBase, LPSTR lpBaseName, DWORD nSize);
PSAPI_API DWORD GetDeviceDriverFileNameA(LPVOID ImageBase, LPSTR lpFilename, DWORD nSize);
// cb smaller than sizeof(MODULEINFO) fails. The entry point is read from the module's file
// when first asked (through /proc/PID/map_files, else the path under the process's root).
PSAPI_API BOOL GetModuleInformation(HANDLE hProcess, HMODULE hModule, MODULEINFO* lpmodinfo,
                                    DWORD cb);
// cb smaller than sizeof(PROCESS_MEMORY_COUNTERS) fails; on success cb is set to that size.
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
