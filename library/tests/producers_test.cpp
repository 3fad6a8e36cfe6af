// The five producers and Processes, against the scripted fake psapi.so and kernel32.so.
#include <gtest/gtest.h>
#include <psapi_fake/fake.h>

#include <iterator>
#include <string>

#include "OLEPerformance.h"
#include "TestSupport.h"

using corvane_test::CallError;
using corvane_test::Snapshot;
using corvane_test::Strings;

namespace {

constexpr HRESULT kObjectRequired = -2147220056;
constexpr HRESULT kBadDetailType = -2147219504;
constexpr HRESULT kZeroProcessId = -2147219424;
constexpr HRESULT kOpenProcess = -2147219414;
constexpr HRESULT kNoRows = static_cast<HRESULT>(0x80040816u);
constexpr char kNoRowsText[] =
    "You must pass at least 1 Row to the Initialize method of ObjectData";

struct Answer {
    CallError error;
    Snapshot table;
    automation::ComPtr<::ObjectData> object;
};

class ProducersTest : public testing::Test {
  protected:
    void SetUp() override { psapi_fake::Reset(); }
    void TearDown() override {
        // Every handle that a producer opened is closed, exactly once, whatever happened.
        const psapi_fake::Counters counters = psapi_fake::GetCounters();
        EXPECT_EQ(counters.open_handles, 0);
        EXPECT_EQ(counters.opens, counters.closes);
        EXPECT_EQ(counters.failed_closes, 0);
    }

    Answer Call(LONG pid, LONG type, bool formatted) {
        LONG id = pid;
        auto detail = static_cast<DetailType>(type);
        VARIANT_BOOL flag = formatted ? VARIANT_TRUE : VARIANT_FALSE;
        automation::Variant result;
        const HRESULT hr = perf_->Processes(&id, &detail, &flag, result.get());
        // The caller's variables are never written.
        EXPECT_EQ(id, pid);
        EXPECT_EQ(detail, type);
        EXPECT_EQ(flag, formatted ? VARIANT_TRUE : VARIANT_FALSE);
        Answer a;
        a.error = corvane_test::TakeError(hr);
        if (SUCCEEDED(hr)) {
            EXPECT_EQ(result.vt(), VT_DISPATCH);
            a.object = corvane_test::TableOf(*result.get());
            a.table = corvane_test::Read(a.object.get());
        } else {
            EXPECT_EQ(result.vt(), VT_EMPTY);
        }
        return a;
    }

    static void ExpectError(const Answer& a, HRESULT hr, const char* source,
                            const std::string& description) {
        EXPECT_EQ(a.error.hr, hr);
        ASSERT_TRUE(a.error.hasInfo);
        EXPECT_EQ(a.error.guid, IID__OLEPerformance);
        EXPECT_EQ(a.error.source, source);
        EXPECT_EQ(a.error.description, description);
    }

    automation::ComPtr<corvane::OLEPerformance> perf_ = corvane::OLEPerformance::Create();
};

psapi_fake::Module Exe(std::uint64_t handle, std::string name, std::string path) {
    psapi_fake::Module m;
    m.handle = handle;
    m.base = handle;
    m.name = std::move(name);
    m.path = std::move(path);
    m.size = 0x2000;
    m.entry = handle + 0x100;
    return m;
}

psapi_fake::Process Proc(DWORD pid, std::vector<psapi_fake::Module> modules = {}) {
    psapi_fake::Process p;
    p.pid = pid;
    p.modules = std::move(modules);
    return p;
}

// ---- The process list ---------------------------------------------------------------------------

TEST_F(ProducersTest, TheProcessListHasARowForEveryIdWithItsExecutablesName) {
    psapi_fake::Script script;
    script.processes.push_back(Proc(0));
    script.processes.push_back(Proc(42, {Exe(0x400000, "init", "/sbin/init")}));
    auto refused = Proc(43, {Exe(0x400000, "secret", "/x")});
    refused.open_fails = true;
    script.processes.push_back(refused);
    auto unlisted = Proc(44, {Exe(0x400000, "hidden", "/x")});
    unlisted.enum_modules_fails = true;
    script.processes.push_back(unlisted);
    auto nameless = Proc(45, {Exe(0x400000, "gone", "/x")});
    nameless.modules[0].name_fails = true;
    script.processes.push_back(nameless);
    auto longName = Proc(46, {Exe(0x400000, std::string(300, 'n'), "/x")});
    longName.modules[0].name_unterminated = true;
    script.processes.push_back(longName);
    script.processes.push_back(Proc(47, {Exe(0x400000, "caf\xC3\xA9", "/x")}));
    script.processes.push_back(Proc(48));  // no modules at all, like a kernel thread
    psapi_fake::SetScript(script);

    const Answer a = Call(0, DetailsProcesses, false);
    ASSERT_EQ(a.error.hr, S_OK);
    EXPECT_EQ(a.table.rows, 8);
    EXPECT_EQ(a.table.cols, 2);
    EXPECT_EQ(a.table.columns, (std::vector<Strings>{{"BSTR:Process ID", "R8:0.15"},
                                                     {"BSTR:Process Name", "R8:0.8"}}));
    EXPECT_EQ(a.table.data, (std::vector<Strings>{
                                {"I2:0", "BSTR:Unknown"},
                                {"I4:42", "BSTR:init"},
                                {"I4:43", "BSTR:Unknown"},
                                {"I4:44", "BSTR:Unknown"},
                                {"I4:45", "BSTR:Unknown"},
                                {"I4:46", "BSTR:" + std::string(260, 'n')},
                                {"I4:47", "BSTR:caf\xC3\xA9"},
                                {"I4:48", "BSTR:Unknown"},
                            }));
    // Id 0 is never opened; every other id once.
    const psapi_fake::Counters counters = psapi_fake::GetCounters();
    EXPECT_EQ(counters.opens, 6);
    EXPECT_EQ(counters.failed_opens, 1);

    // The flag plays no part.
    const Answer formatted = Call(0, DetailsProcesses, true);
    EXPECT_EQ(formatted.table.data, a.table.data);
    EXPECT_EQ(formatted.table.columns, a.table.columns);
}

TEST_F(ProducersTest, TheProcessListGrowsPastTheFirstThousandTwentyFourIds) {
    psapi_fake::Script script;
    for (DWORD pid = 1; pid <= 3000; ++pid) {
        script.processes.push_back(Proc(pid, {Exe(0x1000, "p" + std::to_string(pid), "/p")}));
    }
    psapi_fake::SetScript(script);
    const Answer a = Call(0, DetailsProcesses, false);
    ASSERT_EQ(a.error.hr, S_OK);
    ASSERT_EQ(a.table.rows, 3000);
    EXPECT_EQ(a.table.data[1023], (Strings{"I4:1024", "BSTR:p1024"}));
    EXPECT_EQ(a.table.data[1024], (Strings{"I4:1025", "BSTR:p1025"}));
    EXPECT_EQ(a.table.data[2999], (Strings{"I4:3000", "BSTR:p3000"}));
    // The answer cut off at 1,024 ids, then one buffer that holds them all.
    EXPECT_EQ(psapi_fake::Calls("EnumProcesses"), 2);
}

TEST_F(ProducersTest, EnumerationsThatFailOrFindNothingReachTheCaller) {
    struct Case {
        const char* what;
        psapi_fake::Script script;
        LONG pid;
        LONG type;
        HRESULT hr;
        const char* source;
        const char* description;
    };
    psapi_fake::Script noIds;
    noIds.enum_processes_fails = true;
    psapi_fake::Script zeroIds;
    zeroIds.enum_processes_empty = true;
    psapi_fake::Script noDrivers;
    noDrivers.enum_drivers_fails = true;
    psapi_fake::Script zeroDrivers;
    zeroDrivers.enum_drivers_empty = true;
    psapi_fake::Script noModules;
    noModules.processes.push_back(Proc(42, {Exe(0x1000, "a", "/a")}));
    noModules.processes[0].enum_modules_fails = true;
    psapi_fake::Script zeroModules;
    zeroModules.processes.push_back(Proc(42));

    const Case cases[] = {
        {"ids fail", noIds, 0, DetailsProcesses, kObjectRequired,
         "Corvane.OLEPerformance:Processes", "Object required"},
        {"no ids", zeroIds, 0, DetailsProcesses, kNoRows, "Corvane.ObjectData:Initialize",
         kNoRowsText},
        {"drivers fail", noDrivers, 0, DetailDriver, kObjectRequired,
         "Corvane.OLEPerformance:Processes", "Object required"},
        {"no drivers", zeroDrivers, 0, DetailDriver, kNoRows, "Corvane.ObjectData:Initialize",
         kNoRowsText},
        {"modules fail", noModules, 42, DetailModules, kObjectRequired,
         "Corvane.OLEPerformance:Processes", "Object required"},
        {"no modules", zeroModules, 42, DetailModules, kNoRows, "Corvane.ObjectData:Initialize",
         kNoRowsText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        psapi_fake::SetScript(c.script);
        const Answer a = Call(c.pid, c.type, false);
        ExpectError(a, c.hr, c.source, c.description);
        if (c.hr == kObjectRequired) {
            // No table was made: the class holds none.
            EXPECT_EQ(perf_->CurrentTable(), nullptr);
        }
        EXPECT_EQ(psapi_fake::GetCounters().open_handles, 0);
    }
}

// ---- Process details ----------------------------------------------------------------------------

const Strings kDetailLabels = {
    "BSTR:Process ID",        "BSTR:Process Handle", "BSTR:Process Name",
    "BSTR:Process FileName",  "BSTR:UserTimes",      "BSTR:KernelTimes",
    "BSTR:Base Load Address", "BSTR:Size Of Image",  "BSTR:Entry Point",
};

TEST_F(ProducersTest, TheDetailsOfIdZeroAreFixedAndNothingIsOpened) {
    const Answer raw = Call(0, DetailsProcessEx, false);
    ASSERT_EQ(raw.error.hr, S_OK);
    EXPECT_EQ(raw.table.columns,
              (std::vector<Strings>{{"BSTR:Item", "R8:0.3"}, {"BSTR:Details", "R8:0.6"}}));
    EXPECT_EQ(raw.table.Column(1), kDetailLabels);
    EXPECT_EQ(raw.table.Column(2), (Strings{"I2:0", "I2:0", "BSTR:Unknown", "BSTR:Unknown", "R8:0",
                                            "R8:0", "I8:0", "I4:0", "I8:0"}));
    const Answer text = Call(0, DetailsProcessEx, true);
    EXPECT_EQ(text.table.Column(2),
              (Strings{"I2:0", "I2:0", "BSTR:Unknown", "BSTR:Unknown", "BSTR:0  ms", "BSTR:0  ms",
                       "BSTR:0x0000000000000000", "BSTR:0x00000000", "BSTR:0x0000000000000000"}));
    EXPECT_EQ(psapi_fake::GetCounters().opens + psapi_fake::GetCounters().failed_opens, 0);
}

TEST_F(ProducersTest, TheDetailsOfAProcessInBothForms) {
    psapi_fake::Script script;
    auto p = Proc(42, {Exe(0x400000, "a.out", "/bin/a.out"),
                       Exe(0x7F0000000000, "libc.so.6", "/lib/libc.so.6")});
    p.modules[0].size = 0x1000;
    p.modules[0].entry = 0x401000;
    p.user_time = 12345670000ULL;  // 1,234,567 ms
    p.kernel_time = 9990000ULL;    // 999 ms
    script.processes.push_back(p);
    // Over a day of CPU time and addresses above 4 GiB.
    auto busy = Proc(50, {Exe(0x55D0C0DE0000, "busy", "/usr/bin/busy")});
    busy.user_time = 900000000000ULL;    // 25 hours
    busy.kernel_time = 864000000000ULL;  // one day
    script.processes.push_back(busy);
    psapi_fake::SetScript(script);

    const Answer raw = Call(42, DetailsProcessEx, false);
    ASSERT_EQ(raw.error.hr, S_OK);
    EXPECT_EQ(raw.table.Column(1), kDetailLabels);
    EXPECT_EQ(raw.table.Column(2),
              (Strings{"I4:42", "I4:4", "BSTR:a.out", "BSTR:/bin/a.out", "R8:1234567", "R8:999",
                       "I8:4194304", "I4:4096", "I8:4198400"}));
    const Answer text = Call(42, DetailsProcessEx, true);
    EXPECT_EQ(text.table.Column(2),
              (Strings{"I4:42", "I4:4", "BSTR:a.out", "BSTR:/bin/a.out", "BSTR:1,234,567  ms",
                       "BSTR:999  ms", "BSTR:0x0000000000400000", "BSTR:0x00001000",
                       "BSTR:0x0000000000401000"}));

    const Answer day = Call(50, DetailsProcessEx, true);
    EXPECT_EQ(day.table.Column(2),
              (Strings{"I4:50", "I4:4", "BSTR:busy", "BSTR:/usr/bin/busy", "BSTR:90,000,000  ms",
                       "BSTR:86,400,000  ms", "BSTR:0x000055D0C0DE0000", "BSTR:0x00002000",
                       "BSTR:0x000055D0C0DE0100"}));
    EXPECT_EQ(psapi_fake::GetCounters().opens, 3);
}

TEST_F(ProducersTest, TheDetailsOfAProcessThatCannotBeReadShowZerosAndUnknown) {
    psapi_fake::Script script;
    auto refused = Proc(43, {Exe(0x400000, "a", "/a")});
    refused.open_fails = true;
    refused.user_time = 10000;
    script.processes.push_back(refused);
    auto noInfo = Proc(44, {Exe(0x400000, "b", "/b")});
    noInfo.modules[0].info_fails = true;
    noInfo.user_time = 36000000000ULL;
    script.processes.push_back(noInfo);
    auto noPath = Proc(45, {Exe(0x400000, "c", "/c")});
    noPath.modules[0].path_fails = true;
    noPath.modules[0].name_fails = true;
    script.processes.push_back(noPath);
    psapi_fake::SetScript(script);

    const struct {
        LONG pid;
        bool formatted;
        Strings column;
    } cases[] = {
        {43,
         false,
         {"I4:43", "I4:0", "BSTR:Unknown", "BSTR:Unknown", "R8:0", "R8:0", "I8:0", "I4:0", "I8:0"}},
        {43,
         true,
         {"I4:43", "I4:0", "BSTR:Unknown", "BSTR:Unknown", "BSTR:0  ms", "BSTR:0  ms",
          "BSTR:0x0000000000000000", "BSTR:0x00000000", "BSTR:0x0000000000000000"}},
        {99,
         false,
         {"I4:99", "I4:0", "BSTR:Unknown", "BSTR:Unknown", "R8:0", "R8:0", "I8:0", "I4:0", "I8:0"}},
        {44,
         false,
         {"I4:44", "I4:4", "BSTR:Unknown", "BSTR:Unknown", "R8:3600000", "R8:0", "I8:0", "I4:0",
          "I8:0"}},
        {45,
         false,
         {"I4:45", "I4:4", "BSTR:Unknown", "BSTR:Unknown", "R8:0", "R8:0", "I8:4194304", "I4:8192",
          "I8:4194560"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pid);
        const Answer a = Call(c.pid, DetailsProcessEx, c.formatted);
        ASSERT_EQ(a.error.hr, S_OK);
        EXPECT_EQ(a.table.Column(1), kDetailLabels);
        EXPECT_EQ(a.table.Column(2), c.column);
    }
}

// ---- Memory counters ----------------------------------------------------------------------------

TEST_F(ProducersTest, MemoryCountersListEachCurrentValueBeforeItsPeak) {
    psapi_fake::Script script;
    auto p = Proc(42, {Exe(0x400000, "a", "/a")});
    p.memory.PageFaultCount = 1234;
    p.memory.PeakWorkingSetSize = 5368709120ULL;  // 5 GiB: past any 32-bit field
    p.memory.WorkingSetSize = 2097152;
    p.memory.QuotaPeakPagedPoolUsage = 4096;
    p.memory.QuotaPagedPoolUsage = 3072;
    p.memory.QuotaPeakNonPagedPoolUsage = 2048;
    p.memory.QuotaNonPagedPoolUsage = 1024;
    p.memory.PagefileUsage = 1048576;
    p.memory.PeakPagefileUsage = 1572864;
    script.processes.push_back(p);
    psapi_fake::SetScript(script);

    const Answer raw = Call(42, DetailMemory, false);
    ASSERT_EQ(raw.error.hr, S_OK);
    EXPECT_EQ(raw.table.columns,
              (std::vector<Strings>{{"BSTR:Memory Counter", "R8:0.6"}, {"BSTR:Value", "R8:0.32"}}));
    EXPECT_EQ(
        raw.table.Column(1),
        (Strings{"BSTR:Page Fault Count", "BSTR:Working Set Size", "BSTR:Peak Working Set Size",
                 "BSTR:Quota Paged Pool Usage", "BSTR:Quota Peak Paged Pool Usage",
                 "BSTR:Quota Non-Paged Pool Usage", "BSTR:Quota Peak Non-Paged Pool Usage",
                 "BSTR:Pagefile Usage", "BSTR:Peak Pagefile Usage"}));
    EXPECT_EQ(raw.table.Column(2),
              (Strings{"I4:1234", "I8:2097152", "I8:5368709120", "I8:3072", "I8:4096", "I8:1024",
                       "I8:2048", "I8:1048576", "I8:1572864"}));
    const Answer text = Call(42, DetailMemory, true);
    EXPECT_EQ(text.table.Column(2), (Strings{"I4:1234", "BSTR:2,048  KB", "BSTR:5,242,880  KB",
                                             "BSTR:3  KB", "BSTR:4  KB", "BSTR:1  KB", "BSTR:2  KB",
                                             "BSTR:1,024  KB", "BSTR:1,536  KB"}));
    EXPECT_EQ(text.table.Column(1), raw.table.Column(1));

    // A query that fails leaves its zeros.
    script.processes[0].memory_fails = true;
    psapi_fake::SetScript(script);
    EXPECT_EQ(Call(42, DetailMemory, true).table.Column(2),
              (Strings{"I4:0", "BSTR:  KB", "BSTR:  KB", "BSTR:  KB", "BSTR:  KB", "BSTR:  KB",
                       "BSTR:  KB", "BSTR:  KB", "BSTR:  KB"}));
}

TEST_F(ProducersTest, MemoryAndModulesRefuseIdZeroAndAProcessThatCannotBeOpened) {
    psapi_fake::Script script;
    auto refused = Proc(43, {Exe(0x400000, "a", "/a")});
    refused.open_fails = true;
    script.processes.push_back(refused);
    psapi_fake::SetScript(script);

    const struct {
        LONG pid;
        LONG type;
        HRESULT hr;
        const char* source;
        const char* description;
    } cases[] = {
        {0, DetailMemory, kZeroProcessId, "Corvane.OLEPerformance:FillMemory",
         "You must send a valid (non-zero) ProcessID to this function."},
        {43, DetailMemory, kOpenProcess, "Corvane.OLEPerformance:FillMemory",
         "Could not get the Process handle via the OpenProcess API call."},
        {12345, DetailMemory, kOpenProcess, "Corvane.OLEPerformance:FillMemory",
         "Could not get the Process handle via the OpenProcess API call."},
        {0, DetailModules, kZeroProcessId, "Corvane.OLEPerformance:FillModules",
         "You must send a valid (non-zero) ProcessID to this function."},
        {43, DetailModules, kOpenProcess, "Corvane.OLEPerformance:FillModules",
         "Could not get the Process handle via the OpenProcess API call."},
        {-1, DetailModules, kOpenProcess, "Corvane.OLEPerformance:FillModules",
         "Could not get the Process handle via the OpenProcess API call."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pid << " " << c.type);
        const Answer a = Call(c.pid, c.type, false);
        ExpectError(a, c.hr, c.source, c.description);
        EXPECT_EQ(perf_->CurrentTable(), nullptr);
    }
    // Id 0 is refused before anything is opened.
    EXPECT_EQ(psapi_fake::GetCounters().failed_opens, 4);
}

// ---- Modules ------------------------------------------------------------------------------------

TEST_F(ProducersTest, ModulesInBothFormsWithRowsThatCannotBeRead) {
    psapi_fake::Script script;
    auto p = Proc(42);
    p.modules.push_back(Exe(0x400000, "a.out", "/bin/a.out"));
    auto noInfo = Exe(0x7F0000001000, "hidden.so", "/lib/hidden.so");
    noInfo.info_fails = true;
    p.modules.push_back(noInfo);
    p.modules.push_back(Exe(0, "zero", "/zero"));
    auto noPath = Exe(0x7F0000100000, "half.so", "/lib/half.so");
    noPath.path_fails = true;
    p.modules.push_back(noPath);
    auto unterminated = Exe(0x7F0000200000, std::string(260, 'm'), "/lib/long.so");
    unterminated.name_unterminated = true;
    p.modules.push_back(unterminated);
    script.processes.push_back(p);
    psapi_fake::SetScript(script);

    const Answer raw = Call(42, DetailModules, false);
    ASSERT_EQ(raw.error.hr, S_OK);
    EXPECT_EQ(raw.table.cols, 6);
    EXPECT_EQ(raw.table.columns, (std::vector<Strings>{{"BSTR:Module ID", "R8:0.18"},
                                                       {"BSTR:Module Name", "R8:0.2"},
                                                       {"BSTR:Base Addr", "R8:0.18"},
                                                       {"BSTR:Module Path", "R8:0.61"},
                                                       {"BSTR:Size Of Image", "R8:0.18"},
                                                       {"BSTR:Entry Point", "R8:0.18"}}));
    const std::string longName = "BSTR:" + std::string(260, 'm');
    EXPECT_EQ(
        raw.table.data,
        (std::vector<Strings>{
            {"I8:4194304", "BSTR:a.out", "I8:4194304", "BSTR:/bin/a.out", "I4:8192", "I8:4194560"},
            {"I8:139637976731648", "BSTR:Unknown", "I8:0", "BSTR:Unknown", "I4:0", "I8:0"},
            {"I2:0", "BSTR:Unknown", "I8:0", "BSTR:Unknown", "I4:0", "I8:0"},
            {"I8:139637977776128", "BSTR:half.so", "I8:139637977776128", "BSTR:Unknown", "I4:8192",
             "I8:139637977776384"},
            {"I8:139637978824704", longName, "I8:139637978824704", "BSTR:/lib/long.so", "I4:8192",
             "I8:139637978824960"},
        }));
    // Formatted, the handle stays a number, but a double: a script cannot read a 64-bit integer.
    const Answer text = Call(42, DetailModules, true);
    EXPECT_EQ(text.table.data,
              (std::vector<Strings>{
                  {"R8:4194304", "BSTR:a.out", "BSTR:0x0000000000400000", "BSTR:/bin/a.out",
                   "BSTR:0x00002000", "BSTR:0x0000000000400100"},
                  {"R8:139637976731648", "BSTR:Unknown", "BSTR:0x0000000000000000", "BSTR:Unknown",
                   "BSTR:0x00000000", "BSTR:0x0000000000000000"},
                  {"I2:0", "BSTR:Unknown", "BSTR:0x0000000000000000", "BSTR:Unknown",
                   "BSTR:0x00000000", "BSTR:0x0000000000000000"},
                  {"R8:139637977776128", "BSTR:half.so", "BSTR:0x00007F0000100000", "BSTR:Unknown",
                   "BSTR:0x00002000", "BSTR:0x00007F0000100100"},
                  {"R8:139637978824704", longName, "BSTR:0x00007F0000200000", "BSTR:/lib/long.so",
                   "BSTR:0x00002000", "BSTR:0x00007F0000200100"},
              }));
}

TEST_F(ProducersTest, AFormattedModuleHandleKeepsItsExactValue) {
    struct Case {
        std::uint64_t handle;
        VARTYPE formatted;  // the raw table always holds VT_I8
    };
    const Case cases[] = {
        {0x0000000000400000ULL, VT_R8},
        {0x00007FFFFFFFF000ULL, VT_R8},  // the highest page of user space
        {0x7FFFFFFFFFFFF000ULL, VT_R8},  // page-aligned: exact however high
        {0xFFFFFFFFFF600000ULL, VT_R8},  // negative as signed, as the raw cell holds it
        {0x0020000000000001ULL, VT_I8},  // 2^53 + 1: a double would round it
        {0x7FFFFFFFFFFFFFFFULL, VT_I8},
    };
    // One process per case, so that the handle checks of TearDown cover every call.
    psapi_fake::Script script;
    for (std::size_t i = 0; i < std::size(cases); ++i)
        script.processes.push_back(
            Proc(static_cast<DWORD>(42 + i), {Exe(cases[i].handle, "m.so", "/m.so")}));
    psapi_fake::SetScript(script);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].handle);
        for (const bool formatted : {false, true}) {
            const Answer a = Call(static_cast<LONG>(42 + i), DetailModules, formatted);
            ASSERT_EQ(a.error.hr, S_OK);
            LONG row = 1;
            LONG col = 1;
            automation::Variant cell;
            ASSERT_EQ(a.object->Item(&row, &col, cell.get()), S_OK);
            const VARTYPE wanted = formatted ? cases[i].formatted : VARTYPE{VT_I8};
            ASSERT_EQ(cell.vt(), wanted);
            const LONGLONG value =
                wanted == VT_R8 ? static_cast<LONGLONG>(cell->dblVal) : cell->llVal;
            EXPECT_EQ(value, static_cast<LONGLONG>(cases[i].handle));
        }
    }
}

TEST_F(ProducersTest, ModulesGrowPastTheFirstThousandTwentyFour) {
    psapi_fake::Script script;
    auto p = Proc(42);
    for (std::uint64_t i = 1; i <= 2000; ++i) {
        p.modules.push_back(Exe(i << 20, "m" + std::to_string(i), "/m"));
    }
    script.processes.push_back(p);
    psapi_fake::SetScript(script);
    const Answer a = Call(42, DetailModules, false);
    ASSERT_EQ(a.error.hr, S_OK);
    ASSERT_EQ(a.table.rows, 2000);
    EXPECT_EQ(a.table.data[1999][1], "BSTR:m2000");
    EXPECT_EQ(a.table.data[1999][0], "I8:" + std::to_string(2000ULL << 20));
}

// ---- Drivers ------------------------------------------------------------------------------------

TEST_F(ProducersTest, DriversInBothForms) {
    psapi_fake::Script script;
    script.drivers.push_back({0xFFFFFFFFC0000000ULL, "vmlinux", "/boot/vmlinux", false, false});
    script.drivers.push_back({0, "hidden", "/hidden", false, false});
    script.drivers.push_back({0xFFFFFFFFC0200000ULL, "ext4", "", false, true});
    script.drivers.push_back({0xFFFFFFFFC0400000ULL, "nameless", "/n.ko", true, false});
    psapi_fake::SetScript(script);

    const Answer raw = Call(0, DetailDriver, false);
    ASSERT_EQ(raw.error.hr, S_OK);
    EXPECT_EQ(raw.table.columns, (std::vector<Strings>{{"BSTR:Load Address", "R8:0.14"},
                                                       {"BSTR:Driver Name", "R8:0.16"},
                                                       {"BSTR:Driver Path", "R8:0.53"}}));
    EXPECT_EQ(raw.table.data, (std::vector<Strings>{
                                  {"I8:-1073741824", "BSTR:vmlinux", "BSTR:/boot/vmlinux"},
                                  {"I2:0", "BSTR:Unknown", "BSTR:Unknown"},
                                  {"I8:-1071644672", "BSTR:ext4", "BSTR:Unknown"},
                                  {"I8:-1069547520", "BSTR:Unknown", "BSTR:/n.ko"},
                              }));
    const Answer text = Call(0, DetailDriver, true);
    EXPECT_EQ(text.table.Column(1),
              (Strings{"BSTR:0xFFFFFFFFC0000000", "BSTR:0x00000000", "BSTR:0xFFFFFFFFC0200000",
                       "BSTR:0xFFFFFFFFC0400000"}));
    EXPECT_EQ(text.table.Column(2), raw.table.Column(2));
    EXPECT_EQ(text.table.Column(3), raw.table.Column(3));
}

TEST_F(ProducersTest, DriversGrowPastTheFirstThousandTwentyFour) {
    psapi_fake::Script script;
    for (std::uint64_t i = 1; i <= 1500; ++i) {
        script.drivers.push_back({i << 12, "d" + std::to_string(i), "/d", false, false});
    }
    psapi_fake::SetScript(script);
    const Answer a = Call(0, DetailDriver, false);
    ASSERT_EQ(a.table.rows, 1500);
    EXPECT_EQ(a.table.data[1499],
              (Strings{"I8:" + std::to_string(1500ULL << 12), "BSTR:d1500", "BSTR:/d"}));
}

// ---- Processes ----------------------------------------------------------------------------------

TEST_F(ProducersTest, AnUnknownDetailTypeIsRefusedAfterThePreviousTableIsReleased) {
    psapi_fake::Script script;
    script.processes.push_back(Proc(42, {Exe(0x400000, "a", "/a")}));
    psapi_fake::SetScript(script);
    const Answer held = Call(0, DetailsProcesses, false);
    ASSERT_EQ(held.error.hr, S_OK);
    ASSERT_NE(perf_->CurrentTable(), nullptr);

    for (LONG type : {5, -1, 1000, std::numeric_limits<LONG>::min()}) {
        SCOPED_TRACE(type);
        const Answer a = Call(42, type, false);
        ExpectError(a, kBadDetailType, "Corvane.OLEPerformance:Processes",
                    "You must send one of the 5 enumerated DetailType: DetailsProcesses, "
                    "DetailsProcessEx, DetailMemory, DetailDriver, or DetailModules");
        EXPECT_EQ(perf_->CurrentTable(), nullptr);
    }
    // The caller's own reference still reads the same table.
    EXPECT_EQ(corvane_test::Read(held.object.get()).data, held.table.data);
}

TEST_F(ProducersTest, EveryCallMakesANewTableAndEarlierOnesStayReadable) {
    psapi_fake::Script script;
    script.processes.push_back(Proc(42, {Exe(0x400000, "a", "/a")}));
    script.drivers.push_back({0x1000, "d", "/d", false, false});
    psapi_fake::SetScript(script);

    const Answer first = Call(7, DetailsProcesses, false);
    const Answer second = Call(99, DetailsProcesses, true);
    ASSERT_EQ(second.error.hr, S_OK);
    EXPECT_NE(first.object.get(), second.object.get());
    // The process id plays no part in the lists of processes and drivers.
    EXPECT_EQ(second.table.data, first.table.data);
    EXPECT_EQ(Call(0, DetailDriver, false).table.data, Call(42, DetailDriver, false).table.data);

    const Answer details = Call(42, DetailMemory, false);
    ASSERT_EQ(details.error.hr, S_OK);
    EXPECT_EQ(corvane_test::Read(first.object.get()).data, first.table.data);
    EXPECT_EQ(perf_->CurrentTable(), static_cast<corvane::ObjectData*>(details.object.get()));
}

TEST_F(ProducersTest, NullPointersAreRefused) {
    LONG id = 0;
    DetailType type = DetailsProcesses;
    VARIANT_BOOL flag = VARIANT_FALSE;
    automation::Variant result;
    EXPECT_EQ(perf_->Processes(&id, &type, &flag, nullptr), E_POINTER);
    EXPECT_EQ(perf_->Processes(nullptr, &type, &flag, result.get()), E_POINTER);
    EXPECT_EQ(perf_->Processes(&id, nullptr, &flag, result.get()), E_POINTER);
    EXPECT_EQ(perf_->Processes(&id, &type, nullptr, result.get()), E_POINTER);

    automation::ComPtr<ISupportErrorInfo> support;
    ASSERT_EQ(perf_.As(support), S_OK);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID__OLEPerformance), S_OK);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_ObjectData), S_FALSE);
}

// ---- Running out of descriptors or memory -------------------------------------------------------

// The process that the calls below ask for, and whose entries the cases make fail.
psapi_fake::Process& Target(psapi_fake::Script& script) {
    return script.processes[1];
}

// Each producer meets the entry's failure for lack of descriptors or memory as an error of its
// own, never as a row of "Unknown", a refused open (2090) or no table (424).
TEST_F(ProducersTest, RunningOutOfDescriptorsOrMemoryFailsTheCall) {
    constexpr HRESULT kTooManyFiles = static_cast<HRESULT>(0x80040443u);  // 67 + 1024
    constexpr HRESULT kOutOfMemory = static_cast<HRESULT>(0x80040407u);   // 7 + 1024
    constexpr char kTooManyFilesText[] = "Too many files: no file descriptor left";
    struct Case {
        const char* what;
        void (*spoil)(psapi_fake::Script&);  // makes one entry fail
        DWORD error;                         // with this last error
        LONG type;
        const char* source;
    };
    const Case cases[] = {
        {"process list: the ids", [](psapi_fake::Script& s) { s.enum_processes_fails = true; },
         ERROR_TOO_MANY_OPEN_FILES, DetailsProcesses, "Corvane.OLEPerformance:FillProcesses"},
        {"process list: an open", [](psapi_fake::Script& s) { Target(s).open_fails = true; },
         ERROR_TOO_MANY_OPEN_FILES, DetailsProcesses, "Corvane.OLEPerformance:FillProcesses"},
        {"process list: an open", [](psapi_fake::Script& s) { Target(s).open_fails = true; },
         ERROR_NOT_ENOUGH_MEMORY, DetailsProcesses, "Corvane.OLEPerformance:FillProcesses"},
        {"process list: modules",
         [](psapi_fake::Script& s) { Target(s).enum_modules_fails = true; },
         ERROR_TOO_MANY_OPEN_FILES, DetailsProcesses, "Corvane.OLEPerformance:FillProcesses"},
        {"process list: a name",
         [](psapi_fake::Script& s) { Target(s).modules[0].name_fails = true; },
         ERROR_NOT_ENOUGH_MEMORY, DetailsProcesses, "Corvane.OLEPerformance:FillProcesses"},
        {"details: the open", [](psapi_fake::Script& s) { Target(s).open_fails = true; },
         ERROR_TOO_MANY_OPEN_FILES, DetailsProcessEx, "Corvane.OLEPerformance:FillProcessEx"},
        {"details: the times", [](psapi_fake::Script& s) { Target(s).times_fail = true; },
         ERROR_TOO_MANY_OPEN_FILES, DetailsProcessEx, "Corvane.OLEPerformance:FillProcessEx"},
        {"details: the modules", [](psapi_fake::Script& s) { Target(s).enum_modules_fails = true; },
         ERROR_NOT_ENOUGH_MEMORY, DetailsProcessEx, "Corvane.OLEPerformance:FillProcessEx"},
        {"details: the image",
         [](psapi_fake::Script& s) { Target(s).modules[0].info_fails = true; },
         ERROR_TOO_MANY_OPEN_FILES, DetailsProcessEx, "Corvane.OLEPerformance:FillProcessEx"},
        {"memory: the open", [](psapi_fake::Script& s) { Target(s).open_fails = true; },
         ERROR_TOO_MANY_OPEN_FILES, DetailMemory, "Corvane.OLEPerformance:FillMemory"},
        {"memory: the counters", [](psapi_fake::Script& s) { Target(s).memory_fails = true; },
         ERROR_NOT_ENOUGH_MEMORY, DetailMemory, "Corvane.OLEPerformance:FillMemory"},
        {"modules: the open", [](psapi_fake::Script& s) { Target(s).open_fails = true; },
         ERROR_NOT_ENOUGH_MEMORY, DetailModules, "Corvane.OLEPerformance:FillModules"},
        {"modules: the list", [](psapi_fake::Script& s) { Target(s).enum_modules_fails = true; },
         ERROR_TOO_MANY_OPEN_FILES, DetailModules, "Corvane.OLEPerformance:FillModules"},
        {"modules: an image", [](psapi_fake::Script& s) { Target(s).modules[1].info_fails = true; },
         ERROR_TOO_MANY_OPEN_FILES, DetailModules, "Corvane.OLEPerformance:FillModules"},
        {"modules: a path", [](psapi_fake::Script& s) { Target(s).modules[1].path_fails = true; },
         ERROR_NOT_ENOUGH_MEMORY, DetailModules, "Corvane.OLEPerformance:FillModules"},
        {"drivers: the list", [](psapi_fake::Script& s) { s.enum_drivers_fails = true; },
         ERROR_TOO_MANY_OPEN_FILES, DetailDriver, "Corvane.OLEPerformance:FillDrivers"},
        {"drivers: a name", [](psapi_fake::Script& s) { s.drivers[0].name_fails = true; },
         ERROR_NOT_ENOUGH_MEMORY, DetailDriver, "Corvane.OLEPerformance:FillDrivers"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.what << ", last error " << c.error);
        psapi_fake::Script script;
        script.processes.push_back(Proc(41, {Exe(0x400000, "first", "/first")}));
        script.processes.push_back(Proc(
            42, {Exe(0x400000, "a.out", "/a.out"), Exe(0x7F0000000000, "libc.so.6", "/libc")}));
        script.drivers.push_back({.address = 0x1000, .name = "vmlinux", .path = "/boot/k"});
        c.spoil(script);
        script.error = c.error;
        script.processes[1].error = c.error;
        psapi_fake::SetScript(script);

        const Answer a = Call(42, c.type, false);
        if (c.error == ERROR_TOO_MANY_OPEN_FILES) {
            ExpectError(a, kTooManyFiles, c.source, kTooManyFilesText);
        } else {
            ExpectError(a, kOutOfMemory, c.source, "Out of memory");
        }
        // Whatever was opened before the failure is closed.
        EXPECT_EQ(psapi_fake::GetCounters().open_handles, 0);

        // The same failure with a refusal for its reason is the process's own answer.
        script.error = ERROR_ACCESS_DENIED;
        script.processes[1].error = ERROR_ACCESS_DENIED;
        psapi_fake::SetScript(script);
        const HRESULT refused = Call(42, c.type, false).error.hr;
        EXPECT_NE(refused, kTooManyFiles);
        EXPECT_NE(refused, kOutOfMemory);
    }
}

}  // namespace
