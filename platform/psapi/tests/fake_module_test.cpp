// The fake modules that callers' tests load: they answer from the script by the real rules.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "psapi_fake/fake.h"
#include "test_support.h"

namespace {

// Makes a handle or address from a plain number, so that expectations can be written with the
// values used in the script.
HMODULE Module(std::uint64_t value) {
    return reinterpret_cast<HMODULE>(static_cast<std::uintptr_t>(value));
}

// Each test fills a Script, installs it with SetScript and then calls the fake through entries, as
// a caller of the real modules would.
class FakeModules : public ::testing::Test {
  protected:
    // The script, the open handles and the call counts sit behind free functions, outside the
    // fixture. Without the reset they could leak into the next test, which counts calls or expects
    // the first handle to be 4.
    void TearDown() override { psapi_fake::Reset(); }
    psapi_test::Entries entries{PSAPI_FAKE_DIR};
};

TEST_F(FakeModules, ProcessListKeepsScriptOrderAndReportsBytesWritten) {
    psapi_fake::Script script;
    // The ids are out of numeric order on purpose: a fake that sorted them would fail the
    // comparison below.
    for (DWORD pid : {0u, 4u, 100u, 7u, 65536u}) {
        script.processes.push_back({.pid = pid});
    }
    psapi_fake::SetScript(script);

    DWORD ids[8] = {};
    // A stale value, so that the check shows the call wrote its own count: five ids of 4 bytes,
    // 20.
    DWORD needed = 99;
    ASSERT_TRUE(entries.EnumProcesses(ids, sizeof ids, &needed));
    EXPECT_EQ(needed, 20u);
    EXPECT_EQ(std::vector<DWORD>(ids, ids + 5), (std::vector<DWORD>{0, 4, 100, 7, 65536}));

    // A full buffer: bytes written equal cb, so the caller grows it and asks again.
    DWORD small[2] = {};
    // Eleven bytes hold two whole ids; a third would need 12. So 8 bytes are reported, and the odd
    // 3 stay unused.
    ASSERT_TRUE(entries.EnumProcesses(small, 11, &needed));
    EXPECT_EQ(needed, 8u);
    EXPECT_EQ(small[1], 4u);
    EXPECT_EQ(psapi_fake::Calls("EnumProcesses"), 2);
}

TEST_F(FakeModules, WholeCallSwitches) {
    psapi_fake::Script script;
    // One process and one driver are scripted, so the zero counts below come from the switches and
    // not from an empty script.
    script.processes.push_back({.pid = 5});
    script.drivers.push_back({.address = 0xffffffff81000000, .name = "vmlinux"});
    script.enum_processes_empty = true;
    script.enum_drivers_empty = true;
    psapi_fake::SetScript(script);
    DWORD ids[4];
    LPVOID addresses[4];
    DWORD needed = 99;
    ASSERT_TRUE(entries.EnumProcesses(ids, sizeof ids, &needed));
    EXPECT_EQ(needed, 0u);
    needed = 99;
    ASSERT_TRUE(entries.EnumDeviceDrivers(addresses, sizeof addresses, &needed));
    EXPECT_EQ(needed, 0u);

    script.enum_processes_empty = script.enum_drivers_empty = false;
    script.enum_processes_fails = script.enum_drivers_fails = true;
    // The changed switches are installed by a new SetScript call; script itself is a local object
    // of the test.
    psapi_fake::SetScript(script);
    EXPECT_FALSE(entries.EnumProcesses(ids, sizeof ids, &needed));
    EXPECT_FALSE(entries.EnumDeviceDrivers(addresses, sizeof addresses, &needed));
}

TEST_F(FakeModules, HandlesAreCountedAndReused) {
    psapi_fake::Script script;
    script.processes.push_back({.pid = 10});
    script.processes.push_back({.pid = 11, .open_fails = true});
    psapi_fake::SetScript(script);

    // Two opens of one process give two separate handles, numbered in steps of 4 from 4.
    HANDLE a = entries.OpenProcess(1040, 0, 10);
    HANDLE b = entries.OpenProcess(1040, 0, 10);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a), 4u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b), 8u);
    // Process 11 is scripted to refuse, while 12 is not in the script at all; both give null and
    // both count as failed opens.
    EXPECT_EQ(entries.OpenProcess(1040, 0, 11), nullptr);
    EXPECT_EQ(entries.OpenProcess(1040, 0, 12), nullptr);
    EXPECT_EQ(psapi_fake::PidOfHandle(a), 10);
    EXPECT_TRUE(entries.CloseHandle(a));
    EXPECT_FALSE(entries.CloseHandle(a));
    // The value freed by the close is handed out again, so this open gives 4 and not 12.
    EXPECT_EQ(entries.OpenProcess(1040, 0, 10), a);

    const auto counters = psapi_fake::GetCounters();
    // The opens are a, b and the reopened a. One successful close leaves two handles open, and the
    // second close of a counts only as failed.
    EXPECT_EQ(counters.opens, 3);
    EXPECT_EQ(counters.failed_opens, 2);
    EXPECT_EQ(counters.closes, 1);
    EXPECT_EQ(counters.failed_closes, 1);
    EXPECT_EQ(counters.open_handles, 2);
}

TEST_F(FakeModules, ModulesFollowTheRealBufferRules) {
    // Exactly as long as the 260-byte buffer below, which leaves no room for a terminating zero.
    const std::string long_name(260, 'n');
    psapi_fake::Script script;
    psapi_fake::Process process{.pid = 20};
    process.modules = {
        {.handle = 0x400000,
         .name = "app",
         .path = "/bin/app",
         .base = 0x400000,
         .size = 0x2000,
         .entry = 0x401000},
        {.handle = 0x7f0000, .name = long_name, .name_unterminated = true},
        {.handle = 0, .name = "zero"},
        {.handle = 0x9000, .name = "broken", .info_fails = true, .path_fails = true},
    };
    script.processes.push_back(process);
    script.processes.push_back({.pid = 21, .enum_modules_fails = true});
    psapi_fake::SetScript(script);

    HANDLE h = entries.OpenProcess(1040, 0, 20);
    // Room for two of the four modules, to show that the call succeeds and fills what fits.
    HMODULE modules[2] = {};
    DWORD needed = 0;
    ASSERT_TRUE(entries.EnumProcessModules(h, modules, sizeof modules, &needed));
    EXPECT_EQ(needed, 32u);  // all four, though two fit
    EXPECT_EQ(modules[1], Module(0x7f0000));

    char text[260];
    // Blanks the buffer, so that bytes found in it afterwards were put there by the call.
    std::memset(text, ' ', sizeof text);
    EXPECT_EQ(entries.GetModuleBaseNameA(h, modules[1], text, 260), 260u);
    // The name has no terminating zero here, so the string is built with an explicit length.
    EXPECT_EQ(std::string(text, 260), long_name);
    // With 3 bytes, "app" is cut to two characters and a zero, and the returned 2 leaves out the
    // zero.
    EXPECT_EQ(entries.GetModuleBaseNameA(h, modules[0], text, 3), 2u);
    EXPECT_STREQ(text, "ap");

    MODULEINFO info{};
    // A null handle stands for the first module, even though the script also holds a module whose
    // handle is 0.
    ASSERT_TRUE(entries.GetModuleInformation(h, nullptr, &info, sizeof info));
    EXPECT_EQ(info.lpBaseOfDll, Module(0x400000));
    EXPECT_EQ(info.SizeOfImage, 0x2000u);
    EXPECT_EQ(info.EntryPoint, Module(0x401000));
    EXPECT_FALSE(entries.GetModuleInformation(h, Module(0x9000), &info, sizeof info));
    // Twelve bytes are too few for a MODULEINFO, so the call fails for a module that otherwise
    // answers.
    EXPECT_FALSE(entries.GetModuleInformation(h, modules[0], &info, 12));
    // A marker that shows the failing call below leaves the caller's buffer alone.
    std::strcpy(text, "untouched");
    EXPECT_EQ(entries.GetModuleFileNameExA(h, Module(0x9000), text, 260), 0u);
    EXPECT_STREQ(text, "untouched");

    HANDLE other = entries.OpenProcess(1040, 0, 21);
    EXPECT_FALSE(entries.EnumProcessModules(other, modules, sizeof modules, &needed));
    EXPECT_TRUE(entries.CloseHandle(other));
    EXPECT_TRUE(entries.CloseHandle(h));
    // The handle was closed one line up, so the entry must refuse it although process 20 is still
    // scripted.
    EXPECT_FALSE(entries.EnumProcessModules(h, modules, sizeof modules, &needed));
}

TEST_F(FakeModules, TimesMemoryAndCalendar) {
    psapi_fake::Script script;
    // The user time is 36,000,000,000 intervals of 100 ns, exactly one hour.
    psapi_fake::Process process{.pid = 30, .user_time = 36'000'000'000, .kernel_time = 10'000};
    process.memory.WorkingSetSize = 1u << 20;
    process.memory.PeakWorkingSetSize = 2u << 20;
    script.processes.push_back(process);
    psapi_fake::SetScript(script);

    HANDLE h = entries.OpenProcess(1040, 0, 30);
    FILETIME creation, exit, kernel, user;
    ASSERT_TRUE(entries.GetProcessTimes(h, &creation, &exit, &kernel, &user));
    SYSTEMTIME st{};
    ASSERT_TRUE(entries.FileTimeToSystemTime(&user, &st));
    // A duration converted as a date counts from 1601-01-01 00:00, so one hour of processor time
    // reads as hour 1 of the year 1601.
    EXPECT_EQ(st.wHour, 1);
    EXPECT_EQ(st.wYear, 1601);
    PROCESS_MEMORY_COUNTERS pmc{};
    ASSERT_TRUE(entries.GetProcessMemoryInfo(h, &pmc, sizeof pmc));
    // The structure was zeroed, so cb was filled in by the call.
    EXPECT_EQ(pmc.cb, sizeof pmc);
    EXPECT_EQ(pmc.WorkingSetSize, 1u << 20);
    EXPECT_EQ(pmc.PeakWorkingSetSize, 2u << 20);
    entries.CloseHandle(h);

    script.file_time_fails = true;
    psapi_fake::SetScript(script);
    // The same user value converted above, so the failure comes from the switch and not from the
    // input.
    EXPECT_FALSE(entries.FileTimeToSystemTime(&user, &st));
}

TEST_F(FakeModules, DriversWithHiddenAddresses) {
    psapi_fake::Script script;
    script.drivers = {{.address = 0xffffffff81000000, .name = "vmlinux", .path = "/boot/vmlinuz"},
                      {.address = 0, .name = "hidden"},
                      {.address = 0, .name = "hidden2"}};
    psapi_fake::SetScript(script);
    LPVOID addresses[1];
    DWORD needed = 0;
    ASSERT_TRUE(entries.EnumDeviceDrivers(addresses, sizeof addresses, &needed));
    // Three addresses of 8 bytes are reported, though the array has room for one.
    EXPECT_EQ(needed, 24u);
    char text[260];
    EXPECT_EQ(entries.GetDeviceDriverBaseNameA(addresses[0], text, 260), 7u);
    EXPECT_STREQ(text, "vmlinux");
    // Two drivers share address 0, so a null address cannot tell them apart, and the lookup gives
    // no name.
    EXPECT_EQ(entries.GetDeviceDriverFileNameA(nullptr, text, 260), 0u);
}

// Opens the partial modules directly and not through the fixture, because the subject is which
// symbols they export.
TEST(FakePartialModules, LackTheDocumentedEntries) {
    void* psapi = dlopen(PSAPI_FAKE_PARTIAL_DIR "/psapi.so", RTLD_NOW | RTLD_LOCAL);
    void* kernel32 = dlopen(PSAPI_FAKE_PARTIAL_DIR "/kernel32.so", RTLD_NOW | RTLD_LOCAL);
    // These checks must come before dlsym: a null handle can mean the default search order there,
    // and a symbol could then be found in some other library.
    ASSERT_NE(psapi, nullptr);
    ASSERT_NE(kernel32, nullptr);
    for (const char* present :
         {"EnumProcesses", "EnumProcessModules", "GetModuleBaseNameA", "EnumDeviceDrivers"}) {
        EXPECT_NE(dlsym(psapi, present), nullptr) << present;
    }
    for (const char* missing :
         {"GetModuleFileNameExA", "GetModuleInformation", "GetProcessMemoryInfo",
          "GetDeviceDriverBaseNameA", "GetDeviceDriverFileNameA"}) {
        EXPECT_EQ(dlsym(psapi, missing), nullptr) << missing;
    }
    EXPECT_NE(dlsym(kernel32, "GetProcessTimes"), nullptr);
    EXPECT_EQ(dlsym(kernel32, "FileTimeToSystemTime"), nullptr);
    dlclose(psapi);
    dlclose(kernel32);
}

}  // namespace
