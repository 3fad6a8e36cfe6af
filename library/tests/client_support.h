// A client's view of Corvane.so: registration with the real regsvr into a store of the test's
// own, activation by programmatic identifier, and calls early bound (vtable) and late bound
// (IDispatch) that report the same way.
#pragma once

#include <automation/automation.h>
#include <automation/com_ptr.h>
#include <automation/holders.h>
#include <corvane/corvane.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace corvane_test {

// The resolved path, or the path as given when it cannot be resolved.
std::string RealPath(const std::string& path);

// One store for a whole test program, with `module` registered in it by the real regsvr; the
// main thread is initialised throughout, so only CoFreeUnusedLibraries unloads the module.
// `cLocale`: English-like regional settings (the C locale groups with the comma).
class RegisteredModule : public testing::Environment {
  public:
    RegisteredModule(std::string module, bool cLocale)
        : module_(std::move(module)), cLocale_(cLocale) {}
    void SetUp() override;
    void TearDown() override;

  private:
    std::string module_;
    bool cLocale_;
    std::unique_ptr<TemporaryStore> store_;
};

// The loaded module's own DllCanUnloadNow answer; S_OK when it is not loaded at all.
HRESULT ModuleCanUnloadNow(const std::string& module);

// Runs regsvr with the arguments; its exit code, with its output in *output when given.
int RunRegsvr(const std::vector<std::string>& arguments, std::string* output = nullptr);

// CoCreateInstance of "Corvane.OLEPerformance" for _OLEPerformance.
HRESULT CreatePerformance(automation::ComPtr<_OLEPerformance>& out);

// The outcome of one call, whichever way it was made: the failure as the client learns it
// (for an early-bound call the HRESULT and error info, for a late-bound one EXCEPINFO's scode,
// source and description), and the result.
struct Outcome {
    HRESULT hr = S_OK;
    std::string source;
    std::string description;
    automation::Variant result;
};

Outcome EarlyProcesses(_OLEPerformance* perf, LONG pid, LONG type, bool formatted);
// Late bound by name; `arguments` in the order written (the helper reverses them), passed by
// reference as a client of the type library does.
Outcome LateProcesses(IDispatch* perf, LONG pid, LONG type, bool formatted);
// A late-bound call of `member` with the given (already reversed) DISPPARAMS arguments.
Outcome LateCall(IDispatch* object, const char16_t* member, WORD flags,
                 std::vector<VARIANT> reversedArguments);

}  // namespace corvane_test
