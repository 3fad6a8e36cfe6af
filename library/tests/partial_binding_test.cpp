// Process-status modules that lack entries: the producer that needs a missing entry fails with
// the platform's error 453 in its own name; TranslateTimes reports its own failure.
#include <gtest/gtest.h>
#include <psapi_fake/fake.h>

#include "binding_support.h"

namespace {

constexpr HRESULT kEntryPoint = static_cast<HRESULT>(0x800405C5u);  // 453 + 1024 + 0x80040000

TEST(PartialBinding, AMissingEntryFailsTheProducerThatCallsIt) {
    psapi_fake::Script script;
    psapi_fake::Process p;
    p.pid = 42;
    p.modules.push_back({.handle = 0x400000, .name = "a", .path = "/a"});
    script.processes.push_back(p);
    script.drivers.push_back({.address = 0x1000, .name = "d", .path = "/d"});
    psapi_fake::SetScript(script);

    const struct {
        LONG type;
        HRESULT hr;
        const char* source;
        const char* description;
    } cases[] = {
        {DetailMemory, kEntryPoint, "Corvane.OLEPerformance:FillMemory",
         "Can't find DLL entry point GetProcessMemoryInfo in psapi.so"},
        {DetailModules, kEntryPoint, "Corvane.OLEPerformance:FillModules",
         "Can't find DLL entry point GetModuleInformation in psapi.so"},
        {DetailDriver, kEntryPoint, "Corvane.OLEPerformance:FillDrivers",
         "Can't find DLL entry point GetDeviceDriverFileNameA in psapi.so"},
        {DetailsProcessEx, static_cast<HRESULT>(0x80041388u), "Corvane.basMain:TranslateTimes",
         "Error during TranslateTimes internal function."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        const corvane_test::CallError e = corvane_test::CallProcesses(42, c.type);
        EXPECT_EQ(e.hr, c.hr);
        ASSERT_TRUE(e.hasInfo);
        EXPECT_EQ(e.guid, IID__OLEPerformance);
        EXPECT_EQ(e.source, c.source);
        EXPECT_EQ(e.description, c.description);
        // The handle opened before the failure is closed.
        EXPECT_EQ(psapi_fake::GetCounters().open_handles, 0);
    }
    // The process list needs none of the missing entries.
    EXPECT_EQ(corvane_test::CallProcesses(0, DetailsProcesses).hr, S_OK);
    EXPECT_EQ(psapi_fake::GetCounters().opens, psapi_fake::GetCounters().closes);
    psapi_fake::Reset();
}

}  // namespace
