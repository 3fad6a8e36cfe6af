// The process-status entries of the fake, answering from the shared script.
#include <cstdint>
#include <cstring>

#include "state.h"

using psapi_fake::detail::CountCall;
using psapi_fake::detail::Fail;
using psapi_fake::detail::FindDriver;
using psapi_fake::detail::FindModule;
using psapi_fake::detail::GetState;
using psapi_fake::detail::ProcessOfHandle;
using psapi_fake::detail::WriteText;

namespace {

// Writes min(count, cb / 8) addresses and returns the bytes needed for all of them.
template <typename Range, typename Get>
DWORD WriteAddresses(const Range& items, Get get, void** out, DWORD cb) {
    // A partial entry at the end does not count: cb 20 has room for two 8-byte addresses. With
    // three items, two are written and 24 is returned.
    const std::size_t room = cb / sizeof(void*);
    std::size_t i = 0;
    for (const auto& item : items) {
        if (i < room) {
            out[i] = reinterpret_cast<void*>(static_cast<std::uintptr_t>(get(item)));
        }
        // Counts on past the room, because the result must cover every item and not just those
        // written.
        ++i;
    }
    return static_cast<DWORD>(i * sizeof(void*));
}

// The module behind a query, or null with the last error set: an unknown handle, no such
// module, or a scripted failure (`fails`) of the module.
const psapi_fake::Module* QueriedModule(HANDLE hProcess, HMODULE hModule,
                                        bool psapi_fake::Module::*fails) {
    // The handle is settled before the module, and the scripted failure comes last, so a failing
    // module reached through a closed handle still reports ERROR_INVALID_HANDLE. The member
    // pointer lets the name, path and information queries share this order, each with its own
    // flag.
    const psapi_fake::Process* process = ProcessOfHandle(hProcess);
    if (process == nullptr) {
        return Fail<const psapi_fake::Module*>(ERROR_INVALID_HANDLE);
    }
    const psapi_fake::Module* module = FindModule(*process, hModule);
    if (module == nullptr) {
        // A process with an empty module list ends here even for a null module, as there is no
        // first entry to stand for it.
        return Fail<const psapi_fake::Module*>(ERROR_INVALID_HANDLE);
    }
    if (module->*fails) {
        return Fail<const psapi_fake::Module*>(process->error);
    }
    return module;
}

#if !defined(PSAPI_FAKE_PARTIAL)
// The driver at an address, or null with the last error set.
const psapi_fake::Driver* QueriedDriver(LPVOID address, bool psapi_fake::Driver::*fails) {
    // Address 0 is never found, so a driver scripted with it appears in the enumeration but its
    // name queries fail with ERROR_INVALID_PARAMETER.
    const psapi_fake::Driver* driver = FindDriver(address);
    if (driver == nullptr) {
        return Fail<const psapi_fake::Driver*>(ERROR_INVALID_PARAMETER);
    }
    if (driver->*fails) {
        // A driver has no error value of its own, so the script's is used, where a module query
        // uses that of its process.
        return Fail<const psapi_fake::Driver*>(GetState().script.error);
    }
    return driver;
}
#endif

}  // namespace

PSAPI_API BOOL EnumProcesses(DWORD* lpidProcess, DWORD cb, LPDWORD lpcbNeeded) {
    CountCall("EnumProcesses");
    const auto& script = GetState().script;
    // A null array is accepted when cb is 0: nothing can be written then, and the call succeeds
    // with 0 bytes.
    if (lpcbNeeded == nullptr || (lpidProcess == nullptr && cb != 0)) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    if (script.enum_processes_fails) {
        return Fail(script.error);
    }
    DWORD written = 0;
    if (!script.enum_processes_empty) {
        for (const auto& process : script.processes) {
            // Stops before an id that would not fit whole. With cb 10 and three processes, two ids
            // are written and 8 is reported, so a caller learns of a possible cut only from a
            // result that fills its buffer.
            if (written + sizeof(DWORD) > cb) {
                break;
            }
            lpidProcess[written / sizeof(DWORD)] = process.pid;
            written += sizeof(DWORD);
        }
    }
    *lpcbNeeded = written;
    return 1;
}

PSAPI_API BOOL EnumProcessModules(HANDLE hProcess, HMODULE* lphModule, DWORD cb,
                                  LPDWORD lpcbNeeded) {
    CountCall("EnumProcessModules");
    const psapi_fake::Process* process = ProcessOfHandle(hProcess);
    // Checked before the handle, so a null result pointer wins over a closed handle. The lookup
    // above only fetches a pointer and sets no error.
    if (lpcbNeeded == nullptr || (lphModule == nullptr && cb != 0)) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    if (process == nullptr) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    if (process->enum_modules_fails) {
        return Fail(process->error);
    }
    *lpcbNeeded = WriteAddresses(
        process->modules, [](const psapi_fake::Module& m) { return m.handle; }, lphModule, cb);
    return 1;
}

PSAPI_API BOOL EnumDeviceDrivers(LPVOID* lpImageBase, DWORD cb, LPDWORD lpcbNeeded) {
    CountCall("EnumDeviceDrivers");
    const auto& script = GetState().script;
    if (lpcbNeeded == nullptr || (lpImageBase == nullptr && cb != 0)) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    if (script.enum_drivers_fails) {
        return Fail(script.error);
    }
    // Tested after the scripted failure, so a script with both flags set fails. Scripted drivers
    // are ignored here but can still be queried by address.
    if (script.enum_drivers_empty) {
        *lpcbNeeded = 0;
        return 1;
    }
    *lpcbNeeded = WriteAddresses(
        script.drivers, [](const psapi_fake::Driver& d) { return d.address; }, lpImageBase, cb);
    return 1;
}

PSAPI_API DWORD GetModuleBaseNameA(HANDLE hProcess, HMODULE hModule, LPSTR lpBaseName,
                                   DWORD nSize) {
    CountCall("GetModuleBaseNameA");
    const psapi_fake::Module* module =
        QueriedModule(hProcess, hModule, &psapi_fake::Module::name_fails);
    // The last error was already set by the lookup, so a bare 0 is enough; another Fail would
    // overwrite the reason.
    if (module == nullptr) {
        return 0;
    }
    // The buffer is examined only now, so a bad handle or a scripted failure is reported ahead of
    // a null buffer or a zero nSize.
    return WriteText(module->name, module->name_unterminated, lpBaseName, nSize);
}

#if !defined(PSAPI_FAKE_PARTIAL)
PSAPI_API DWORD GetModuleFileNameExA(HANDLE hProcess, HMODULE hModule, LPSTR lpFilename,
                                     DWORD nSize) {
    CountCall("GetModuleFileNameExA");
    const psapi_fake::Module* module =
        QueriedModule(hProcess, hModule, &psapi_fake::Module::path_fails);
    if (module == nullptr) {
        return 0;
    }
    // Path and name have separate failure and termination flags, so one can fail or stay
    // unterminated while the other behaves normally.
    return WriteText(module->path, module->path_unterminated, lpFilename, nSize);
}

PSAPI_API DWORD GetDeviceDriverBaseNameA(LPVOID ImageBase, LPSTR lpBaseName, DWORD nSize) {
    CountCall("GetDeviceDriverBaseNameA");
    const psapi_fake::Driver* driver = QueriedDriver(ImageBase, &psapi_fake::Driver::name_fails);
    if (driver == nullptr) {
        return 0;
    }
    // Driver texts always end with a zero, since a driver has no flag for the unterminated form.
    return WriteText(driver->name, false, lpBaseName, nSize);
}

PSAPI_API DWORD GetDeviceDriverFileNameA(LPVOID ImageBase, LPSTR lpFilename, DWORD nSize) {
    CountCall("GetDeviceDriverFileNameA");
    const psapi_fake::Driver* driver = QueriedDriver(ImageBase, &psapi_fake::Driver::path_fails);
    if (driver == nullptr) {
        return 0;
    }
    return WriteText(driver->path, false, lpFilename, nSize);
}

PSAPI_API BOOL GetModuleInformation(HANDLE hProcess, HMODULE hModule, MODULEINFO* lpmodinfo,
                                    DWORD cb) {
    CountCall("GetModuleInformation");
    // Unlike the text queries, this one judges the record before the handle. A larger cb is
    // accepted, and only the fields of MODULEINFO are written.
    if (lpmodinfo == nullptr || cb < sizeof(MODULEINFO)) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    const psapi_fake::Module* module =
        QueriedModule(hProcess, hModule, &psapi_fake::Module::info_fails);
    if (module == nullptr) {
        return 0;
    }
    // Reached only after all checks, so a failed call leaves the caller's record as it was.
    lpmodinfo->lpBaseOfDll = reinterpret_cast<LPVOID>(static_cast<std::uintptr_t>(module->base));
    lpmodinfo->SizeOfImage = module->size;
    lpmodinfo->EntryPoint = reinterpret_cast<LPVOID>(static_cast<std::uintptr_t>(module->entry));
    return 1;
}

PSAPI_API BOOL GetProcessMemoryInfo(HANDLE Process, PROCESS_MEMORY_COUNTERS* ppsmemCounters,
                                    DWORD cb) {
    CountCall("GetProcessMemoryInfo");
    const psapi_fake::Process* process = ProcessOfHandle(Process);
    // As in the other record queries, a null or too small record is reported ahead of a bad
    // handle, and the scripted failure comes last.
    if (ppsmemCounters == nullptr || cb < sizeof(PROCESS_MEMORY_COUNTERS)) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    if (process == nullptr) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    if (process->memory_fails) {
        return Fail(process->error);
    }
    *ppsmemCounters = process->memory;
    // Must follow the copy, which brings the script's own cb along, 0 unless the test set it.
    ppsmemCounters->cb = sizeof(PROCESS_MEMORY_COUNTERS);
    return 1;
}
#endif
