// No process-status modules at all: every producer fails with the platform's error 53 naming
// the module it needed first; TranslateTimes is never reached.
#include <gtest/gtest.h>

#include "binding_support.h"

namespace {

constexpr HRESULT kFileNotFound = static_cast<HRESULT>(0x80040435u);  // 53 + 1024 + 0x80040000

TEST(MissingBinding, AModuleThatCannotBeLoadedFailsTheProducer) {
    const struct {
        LONG pid;
        LONG type;
        const char* source;
        const char* description;
    } cases[] = {
        {0, DetailsProcesses, "Corvane.OLEPerformance:FillProcesses", "File not found: psapi.so"},
        {42, DetailsProcessEx, "Corvane.OLEPerformance:FillProcessEx",
         "File not found: kernel32.so"},
        {42, DetailMemory, "Corvane.OLEPerformance:FillMemory", "File not found: kernel32.so"},
        {0, DetailDriver, "Corvane.OLEPerformance:FillDrivers", "File not found: psapi.so"},
        {42, DetailModules, "Corvane.OLEPerformance:FillModules", "File not found: kernel32.so"},
        // A second call tries again and fails the same way.
        {0, DetailsProcesses, "Corvane.OLEPerformance:FillProcesses", "File not found: psapi.so"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        const corvane_test::CallError e = corvane_test::CallProcesses(c.pid, c.type);
        EXPECT_EQ(e.hr, kFileNotFound);
        ASSERT_TRUE(e.hasInfo);
        EXPECT_EQ(e.source, c.source);
        EXPECT_EQ(e.description, c.description);
    }
    // The refusal of id 0 comes before any binding.
    EXPECT_EQ(corvane_test::CallProcesses(0, DetailMemory).hr, -2147219424);
}

}  // namespace
