// Scripted stand-ins for the modules psapi.so and kernel32.so, for tests of their callers.
//
// The build puts two fake modules with the real entry names in ${CMAKE_BINARY_DIR}/fake-psapi/
// (psapi.so and kernel32.so; the path is also the compile definition PSAPI_FAKE_DIR of the
// target PsapiFake::control). They answer from one script held in libpsapi_fake_control.so,
// which the test links and the fakes share, so a test sets the script here and the modules that
// the code under test dlopens answer from it:
//
//     #include <psapi_fake/fake.h>
//     psapi_fake::Script script;
//     script.processes.push_back({.pid = 0});
//     script.processes.push_back({.pid = 42, .modules = {{.handle = 0x400000, .name = "a"}}});
//     psapi_fake::SetScript(script);
//     ... bind PSAPI_FAKE_DIR "/psapi.so" and call it ...
//     EXPECT_EQ(psapi_fake::GetCounters().open_handles, 0);
//
// The fakes keep the real entries' rules for buffers and results:
// - EnumProcesses writes min(count, cb / 4) ids and reports the bytes written (never above cb);
//   EnumProcessModules and EnumDeviceDrivers write min(count, cb / 8) entries and report the
//   bytes needed for all of them, so a caller's grow-and-retry loop is exercised.
// - Text entries write at most nSize bytes including a terminating zero and return the length
//   copied without it; on failure they return 0 and leave the buffer untouched.
// - A null pointer, an unknown or closed handle, or a too small record fails the call.
// - OpenProcess hands out 4, 8, 12, ... (a closed value is handed out again) for a pid in the
//   script, and 0 for any other pid or one whose `open_fails` is set.
// - Every entry that fails sets the thread's last error (GetLastError of the fake kernel32.so):
//   a scripted failure sets the `error` of its process (or of the script, for the enumerations
//   and drivers), so a test can make OpenProcess fail for lack of descriptors
//   (ERROR_TOO_MANY_OPEN_FILES) rather than by refusal; an unknown pid or a null pointer sets
//   ERROR_INVALID_PARAMETER, an unknown or closed handle ERROR_INVALID_HANDLE.
// - FileTimeToSystemTime is the real conversion (fails for values of 2^63 and more) unless
//   `Script::file_time_fails` is set.
//
// A second pair of modules in ${CMAKE_BINARY_DIR}/fake-psapi-partial/ (PSAPI_FAKE_PARTIAL_DIR)
// answers from the same script but lacks some entries, for tests of an entry that cannot be
// bound: its psapi.so exports only EnumProcesses, EnumProcessModules, GetModuleBaseNameA and
// EnumDeviceDrivers; its kernel32.so exports only OpenProcess, CloseHandle, GetProcessTimes,
// GetLastError and SetLastError.
//
// The state is process-wide and not locked against concurrent tests: one script at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "psapi/psapi.h"

#if defined(PSAPI_FAKE_BUILDING)
#define PSAPI_FAKE_API __attribute__((visibility("default")))
#else
#define PSAPI_FAKE_API
#endif

namespace psapi_fake {

struct Module {
    std::uint64_t handle = 0;  // the value EnumProcessModules reports; 0 is allowed
    std::string name{};        // GetModuleBaseNameA text (may be longer than any buffer)
    std::string path{};        // GetModuleFileNameExA text
    std::uint64_t base = 0;    // MODULEINFO.lpBaseOfDll
    DWORD size = 0;            // MODULEINFO.SizeOfImage
    std::uint64_t entry = 0;   // MODULEINFO.EntryPoint
    bool info_fails = false;   // GetModuleInformation returns FALSE, record untouched
    bool name_fails = false;   // GetModuleBaseNameA returns 0, buffer untouched
    bool path_fails = false;   // GetModuleFileNameExA returns 0, buffer untouched
    // Write the text as the old platform could: min(length, nSize) bytes and no terminating
    // zero, returning that count. A 260-byte name then fills a 260-byte buffer completely.
    bool name_unterminated = false;
    bool path_unterminated = false;
};

struct Process {
    DWORD pid = 0;                    // listed by EnumProcesses in script order; 0 is allowed
    bool open_fails = false;          // OpenProcess returns 0 for this pid
    bool enum_modules_fails = false;  // EnumProcessModules returns FALSE
    // Modules in enumeration order (entry 0 is the executable). Lookups by handle take the
    // first module with that handle; handle 0 (a null HMODULE) means entry 0, as on the
    // platform. An empty list makes EnumProcessModules succeed with 0 bytes.
    std::vector<Module> modules{};
    std::uint64_t creation_time = 0;  // 100-ns units since 1601-01-01
    std::uint64_t user_time = 0;      // 100-ns units
    std::uint64_t kernel_time = 0;    // 100-ns units
    bool times_fail = false;          // GetProcessTimes returns FALSE, records untouched
    // GetProcessMemoryInfo copies these fields (cb is set to the record's size on the way out).
    PROCESS_MEMORY_COUNTERS memory{};
    bool memory_fails = false;  // GetProcessMemoryInfo returns FALSE, record untouched
    // The last error that a scripted failure of this process or of its modules sets.
    DWORD error = ERROR_ACCESS_DENIED;
};

struct Driver {
    std::uint64_t address = 0;  // 0 is allowed: name queries for 0 then fail, as the real ones
    std::string name{};         // GetDeviceDriverBaseNameA text
    std::string path{};         // GetDeviceDriverFileNameA text
    bool name_fails = false;
    bool path_fails = false;
};

struct Script {
    std::vector<Process> processes{};
    bool enum_processes_fails = false;  // EnumProcesses returns FALSE
    bool enum_processes_empty = false;  // EnumProcesses succeeds with 0 bytes
    std::vector<Driver> drivers{};      // the first driver with an address answers for it
    bool enum_drivers_fails = false;    // EnumDeviceDrivers returns FALSE
    bool enum_drivers_empty = false;    // EnumDeviceDrivers succeeds with 0 bytes needed
    bool file_time_fails = false;       // FileTimeToSystemTime returns FALSE for every value
    // The last error that a scripted failure of the enumerations or of a driver sets.
    DWORD error = ERROR_ACCESS_DENIED;
};

struct Counters {
    int opens = 0;          // OpenProcess calls that returned a handle
    int failed_opens = 0;   // OpenProcess calls that returned 0
    int closes = 0;         // CloseHandle calls that closed a handle
    int failed_closes = 0;  // CloseHandle of an unknown or already closed handle
    int open_handles = 0;   // handles handed out and not yet closed
};

// Replaces the script, forgets every open handle and zeroes the counters.
PSAPI_FAKE_API void SetScript(const Script& script);
// The same as SetScript(Script{}).
PSAPI_FAKE_API void Reset();
PSAPI_FAKE_API Counters GetCounters();
// Calls made to one entry since the last SetScript, by its exported name ("EnumProcesses").
PSAPI_FAKE_API int Calls(const std::string& entry);
// The pid behind a handle still open, or -1.
PSAPI_FAKE_API long long PidOfHandle(HANDLE handle);

}  // namespace psapi_fake
