// A test build of Corvane.so bound to the scripted fake psapi.so and kernel32.so, registered with
// the real regsvr: failures that the live system cannot be made to show reach early-bound and
// late-bound clients alike.
#include <gtest/gtest.h>
#include <psapi_fake/fake.h>
#include <stdlib.h>

#include "client_support.h"

using corvane_test::Outcome;

namespace {

const auto* const kEnvironment = testing::AddGlobalTestEnvironment(
    new corvane_test::RegisteredModule(CORVANE_FAKE_MODULE, /*cLocale=*/false));

TEST(FakeClient, ScriptedFailuresReachBothBindingsAlike) {
    automation::ComPtr<_OLEPerformance> perf;
    ASSERT_EQ(corvane_test::CreatePerformance(perf), S_OK);
    automation::ComPtr<IDispatch> dispatch;
    ASSERT_EQ(perf.As(dispatch), S_OK);

    psapi_fake::Script noIds;
    noIds.enum_processes_fails = true;
    psapi_fake::Script zeroIds;
    zeroIds.enum_processes_empty = true;
    psapi_fake::Script refused;
    psapi_fake::Process p;
    p.pid = 42;
    p.open_fails = true;
    refused.processes.push_back(p);
    psapi_fake::Script unlisted;
    p.open_fails = false;
    p.enum_modules_fails = true;
    unlisted.processes.push_back(p);

    const struct {
        const char* what;
        psapi_fake::Script script;
        LONG pid, type;
        HRESULT hr;
        const char* source;
        const char* description;
    } cases[] = {
        {"no ids", noIds, 0, DetailsProcesses, -2147220056, "Corvane.OLEPerformance:Processes",
         "Object required"},
        {"zero ids", zeroIds, 0, DetailsProcesses, static_cast<HRESULT>(0x80040816u),
         "Corvane.ObjectData:Initialize",
         "You must pass at least 1 Row to the Initialize method of ObjectData"},
        {"refused open", refused, 42, DetailMemory, -2147219414,
         "Corvane.OLEPerformance:FillMemory",
         "Could not get the Process handle via the OpenProcess API call."},
        {"unlisted modules", unlisted, 42, DetailModules, -2147220056,
         "Corvane.OLEPerformance:Processes", "Object required"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        psapi_fake::SetScript(c.script);
        const Outcome early = corvane_test::EarlyProcesses(perf.get(), c.pid, c.type, true);
        const Outcome late = corvane_test::LateProcesses(dispatch.get(), c.pid, c.type, true);
        for (const Outcome* o : {&early, &late}) {
            EXPECT_EQ(o->hr, c.hr);
            EXPECT_EQ(o->source, c.source);
            EXPECT_EQ(o->description, c.description);
        }
        EXPECT_EQ(psapi_fake::GetCounters().open_handles, 0);
    }

    // And a scripted success, the same through both.
    psapi_fake::Script one;
    psapi_fake::Process q;
    q.pid = 7;
    q.modules.push_back({.handle = 0x400000, .name = "seven", .path = "/bin/seven"});
    one.processes.push_back(q);
    psapi_fake::SetScript(one);
    Outcome early = corvane_test::EarlyProcesses(perf.get(), 0, DetailsProcesses, false);
    Outcome late = corvane_test::LateProcesses(dispatch.get(), 0, DetailsProcesses, false);
    const auto expected = std::vector<corvane_test::Strings>{{"I4:7", "BSTR:seven"}};
    EXPECT_EQ(corvane_test::Read(corvane_test::TableOf(*early.result.get()).get()).data, expected);
    EXPECT_EQ(corvane_test::Read(corvane_test::TableOf(*late.result.get()).get()).data, expected);
    psapi_fake::Reset();
}

}  // namespace
