// 100,000 Processes calls from one client of the shipped Corvane.so, registered with the real
// regsvr into a store of the suite's own and created through the registration. The calls cycle
// through every detail type, both flag values and both bindings, on live processes, on id 0, on
// processes that have just ended, on an ended child that is not yet reaped, and on detail types
// outside 0 to 4. Afterwards: no descriptor more than before, resident memory flat after the
// warm-up, only the failures that the library names for each case, and once everything is
// released the module answers that it may go and the runtime unloads it.
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "client_support.h"
#include "documented_failures.h"
#include "process_probe.h"

namespace corvane_reliability {
namespace {

using corvane_test::Outcome;

constexpr long kCalls = 100000;
// Calls before resident memory is taken as the reference: caches, the type library and the
// allocator's pools are in place by then.
constexpr long kWarmUpCalls = 10000;

// The number of calls: kCalls, or CORVANE_SOAK_CALLS for a shorter or longer run by hand.
long CallsToMake() {
    const char* text = getenv("CORVANE_SOAK_CALLS");
    const long calls = text ? std::strtol(text, nullptr, 10) : 0;
    return calls > 0 ? calls : kCalls;
}
// Growth of VmRSS allowed from the end of the warm-up to the last call. AddressSanitizer keeps
// freed memory in quarantine, so there resident memory says nothing about leaks (its leak
// checker does).
constexpr long kResidentGrowthKilobytes = 1024;
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kResidentMemoryMeaningful = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kResidentMemoryMeaningful = false;
#else
constexpr bool kResidentMemoryMeaningful = true;
#endif
#else
constexpr bool kResidentMemoryMeaningful = true;
#endif

std::string RealPath(const std::string& path) {
    char buffer[PATH_MAX];
    return realpath(path.c_str(), buffer) ? std::string(buffer) : path;
}

std::string Text(const VARIANT& value) {
    return value.vt == VT_BSTR
               ? corvane_test::Utf8(std::u16string_view(value.bstrVal, SysStringLen(value.bstrVal)))
               : "<vt " + std::to_string(value.vt) + ">";
}

// What one call must give: a table of this shape (rows 0: any number from 1), with an optional
// text in one cell, or exactly this failure. A call on the pid of a process that has just ended
// may meet another process that the system has given the pid since; such a call is counted, not
// checked.
struct Expected {
    std::optional<Failure> failure;
    LONG cols = 0;
    LONG rows = 0;
    LONG nameRow = 0;  // 0: no cell checked
    LONG nameCol = 0;
    std::string name;
    bool endedPid = false;
};

Expected Table(LONG cols, LONG rows) {
    Expected e;
    e.cols = cols;
    e.rows = rows;
    return e;
}
Expected TableNaming(LONG cols, LONG rows, LONG row, LONG col, std::string name) {
    Expected e = Table(cols, rows);
    e.nameRow = row;
    e.nameCol = col;
    e.name = std::move(name);
    return e;
}
Expected Fails(const Failure& failure) {
    Expected e;
    e.failure = failure;
    return e;
}
Expected OfEnded(Expected expected) {
    expected.endedPid = true;
    return expected;
}

struct KindFigures {
    long calls = 0;
    double seconds = 0;
};

class Soak {
  public:
    Soak(_OLEPerformance* perf, IDispatch* dispatch) : perf_(perf), dispatch_(dispatch) {}

    // Makes one call, early or late bound by turns, and checks it against `expected`.
    void Call(const char* kind, LONG pid, LONG type, bool formatted, const Expected& expected) {
        const bool late = (calls_ % 2) == 1;
        const auto start = std::chrono::steady_clock::now();
        Outcome o = late ? corvane_test::LateProcesses(dispatch_, pid, type, formatted)
                         : corvane_test::EarlyProcesses(perf_, pid, type, formatted);
        ++calls_;
        lastTable_ = nullptr;
        std::string problem = Problem(o, expected);
        if (!problem.empty() && expected.endedPid &&
            access(("/proc/" + std::to_string(pid)).c_str(), F_OK) == 0) {
            ++reusedPids_;
            problem.clear();
        }
        // A table that the client holds stays what it was, however many calls follow.
        if (held_ && problem.empty()) {
            LONG rows = -1;
            held_->get_DataRows(&rows);
            if (rows != heldRows_)
                problem = "a held table changed from " + std::to_string(heldRows_) + " rows to " +
                          std::to_string(rows);
        }
        if (!problem.empty() && ++faults_ <= 20) {
            ADD_FAILURE() << kind << " (pid " << pid << ", type " << type << ", formatted "
                          << formatted << ", " << (late ? "late" : "early") << " bound, call "
                          << calls_ << "): " << problem;
        }
        KindFigures& figures = kinds_[kind];
        ++figures.calls;
        figures.seconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    // Keeps the table of the last call while the next calls are made (replacing the one held).
    void HoldLastTable() {
        held_ = lastTable_;
        heldRows_ = -1;
        if (held_)
            held_->get_DataRows(&heldRows_);
    }
    void Release() {
        held_ = nullptr;
        lastTable_ = nullptr;
    }

    long calls() const { return calls_; }
    long faults() const { return faults_; }
    long reusedPids() const { return reusedPids_; }
    const std::map<std::string, KindFigures>& kinds() const { return kinds_; }

  private:
    // What is wrong with the outcome; empty when it is what the library names for the case.
    std::string Problem(Outcome& o, const Expected& expected) {
        std::ostringstream problem;
        if (expected.failure) {
            const Failure& f = *expected.failure;
            if (!Matches(f, o.hr, o.source, o.description)) {
                problem << "expected " << f.hr << " from " << f.source << " (" << f.description
                        << "), got " << o.hr << " from " << o.source << " (" << o.description
                        << ")";
            } else if (o.result.vt() != VT_EMPTY) {
                problem << "a failed call delivered a result of type " << o.result.vt();
            }
            return problem.str();
        }
        if (o.hr != S_OK) {
            problem << "expected a table, got " << o.hr << " from " << o.source << " ("
                    << o.description << ")";
            return problem.str();
        }
        lastTable_ = corvane_test::TableOf(*o.result.get());
        if (!lastTable_)
            return "the result holds no table";
        LONG rows = 0, cols = 0;
        lastTable_->get_DataRows(&rows);
        lastTable_->get_DataCols(&cols);
        if (cols != expected.cols || (expected.rows ? rows != expected.rows : rows < 1)) {
            problem << "a table of " << rows << " x " << cols << ", expected "
                    << (expected.rows ? std::to_string(expected.rows) : "some") << " x "
                    << expected.cols;
            return problem.str();
        }
        if (expected.nameRow) {
            LONG row = expected.nameRow, col = expected.nameCol;
            automation::Variant cell;
            const HRESULT hr = lastTable_->Item(&row, &col, cell.get());
            if (hr != S_OK || Text(*cell.get()) != expected.name) {
                problem << "cell (" << row << ", " << col << ") holds '" << Text(*cell.get())
                        << "', expected '" << expected.name << "'";
            }
        }
        return problem.str();
    }

    _OLEPerformance* perf_;
    IDispatch* dispatch_;
    long calls_ = 0;
    long faults_ = 0;
    long reusedPids_ = 0;
    std::map<std::string, KindFigures> kinds_;
    automation::ComPtr<::ObjectData> held_;
    LONG heldRows_ = -1;
    automation::ComPtr<::ObjectData> lastTable_;
};

TEST(Soak, HundredThousandCallsLeaveNoDescriptorMemoryOrModuleBehind) {
    setenv("LC_ALL", "C", 1);
    corvane_test::TemporaryStore store;
    const std::string module = RealPath(CORVANE_MODULE);
    std::string output;
    ASSERT_EQ(corvane_test::RunRegsvr({module}, &output), 0) << output;
    ASSERT_FALSE(IsMapped(module));

    // The live processes: this one and a sleeping child.
    const LONG self = getpid();
    const std::string selfName = ExecutableName(self);
    ChildProcess sleeper("/bin/sleep", {"600"});
    ASSERT_GT(sleeper.pid(), 0);
    ASSERT_TRUE(WaitUntilSleeping(sleeper.pid()));
    const LONG child = sleeper.pid();

    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    const long callsToMake = CallsToMake();
    const long warmUpCalls = std::min(kWarmUpCalls, callsToMake / 10);
    const int descriptorsBefore = OpenDescriptorCount();
    const std::vector<std::string> openBefore = OpenDescriptors();
    long residentAfterWarmUp = 0;
    long residentAtEnd = 0;
    int descriptorsAfterWarmUp = 0;
    int descriptorsAtEnd = 0;
    long calls = 0;
    long reused = 0;
    long endedProcesses = 0;
    std::map<std::string, KindFigures> kinds;
    const auto start = std::chrono::steady_clock::now();
    {
        automation::ComPtr<_OLEPerformance> perf;
        ASSERT_EQ(corvane_test::CreatePerformance(perf), S_OK);
        automation::ComPtr<IDispatch> dispatch;
        ASSERT_EQ(perf.As(dispatch), S_OK);
        ASSERT_TRUE(IsMapped(module));

        // Detail types outside 0 to 4 that the refusals cycle through, with 5 and -1 on every
        // round.
        const LONG otherTypes[] = {6, 100, INT_MAX, INT_MIN, -2};
        Soak soak(perf.get(), dispatch.get());
        std::optional<ChildProcess> ended;  // an ended child, not yet reaped
        for (long round = 0; soak.calls() < callsToMake && soak.faults() < 100; ++round) {
            // A process that has just ended and been reaped, and one that has ended but whose
            // pid is still its own (a zombie): it opens, but lists no modules.
            const LONG gone = PidOfAnEndedProcess();
            ASSERT_GT(gone, 0);
            if (round % 10 == 0) {
                ended.reset();
                ended.emplace("/bin/true", std::vector<std::string>{});
                ASSERT_TRUE(ended->WaitUntilEnded());
            }
            endedProcesses += 1 + (round % 10 == 0);
            const LONG zombie = ended->pid();

            for (const bool f : {false, true}) {
                soak.Call("refused 5", gone, 5, f, Fails(kBadDetailType));
                soak.Call("refused -1", self, -1, f, Fails(kBadDetailType));
                soak.Call("refused other", 0, otherTypes[round % 5], f, Fails(kBadDetailType));
                soak.Call("memory of id 0", 0, DetailMemory, f, Fails(kZeroIdMemory));
                soak.Call("modules of id 0", 0, DetailModules, f, Fails(kZeroIdModules));
                soak.Call("detail of id 0", 0, DetailsProcessEx, f,
                          TableNaming(2, 9, 3, 2, "Unknown"));
                soak.Call("memory of an ended process", gone, DetailMemory, f,
                          OfEnded(Fails(kNoHandleMemory)));
                soak.Call("modules of an ended process", gone, DetailModules, f,
                          OfEnded(Fails(kNoHandleModules)));
                soak.Call("detail of an ended process", gone, DetailsProcessEx, f,
                          OfEnded(TableNaming(2, 9, 3, 2, "Unknown")));
                soak.Call("memory of a negative id", -5, DetailMemory, f, Fails(kNoHandleMemory));
                soak.Call("modules of an unreaped ended process", zombie, DetailModules, f,
                          Fails(kObjectRequired));
                soak.Call("detail of an unreaped ended process", zombie, DetailsProcessEx, f,
                          TableNaming(2, 9, 3, 2, "Unknown"));
                soak.Call("memory of an unreaped ended process", zombie, DetailMemory, f,
                          Table(2, 9));
                soak.Call("detail of a live process", child, DetailsProcessEx, f,
                          TableNaming(2, 9, 3, 2, "sleep"));
                soak.Call("detail of this process", self, DetailsProcessEx, f,
                          TableNaming(2, 9, 3, 2, selfName));
                soak.Call("memory of a live process", child, DetailMemory, f, Table(2, 9));
                soak.Call("memory of this process", self, DetailMemory, f, Table(2, 9));
            }
            // With round % 2 choosing the process, (round / 2) % 2 gives each both flags.
            const bool f = (round / 2) % 2 == 1;
            if (round % 2 == 0) {
                soak.Call("modules of a live process", child, DetailModules, f,
                          TableNaming(6, 0, 1, 2, "sleep"));
            } else {
                soak.Call("modules of this process", self, DetailModules, f,
                          TableNaming(6, 0, 1, 2, selfName));
            }
            soak.Call("drivers", round % 7 == 0 ? 0 : child, DetailDriver, f, Table(3, 0));
            // The process list costs as much as the machine has processes: one round in five.
            if (round % 5 == 0) {
                soak.Call("process list", round % 3 == 0 ? 0 : self, DetailsProcesses,
                          (round / 5) % 2 == 1, Table(2, 0));
                // Every tenth list is held by the client while the next calls are made.
                if (round % 50 == 0)
                    soak.HoldLastTable();
            }

            if (residentAfterWarmUp == 0 && soak.calls() >= warmUpCalls) {
                residentAfterWarmUp = ResidentKilobytes();
                descriptorsAfterWarmUp = OpenDescriptorCount();
            }
        }
        ended.reset();
        soak.Release();
        calls = soak.calls();
        reused = soak.reusedPids();
        kinds = soak.kinds();
        residentAtEnd = ResidentKilobytes();
        descriptorsAtEnd = OpenDescriptorCount();
        EXPECT_EQ(soak.faults(), 0);

        // While the client holds its object the module must stay.
        void* loaded = dlopen(module.c_str(), RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(loaded, nullptr);
        auto canUnloadNow = reinterpret_cast<LPFNCANUNLOADNOW>(dlsym(loaded, "DllCanUnloadNow"));
        ASSERT_NE(canUnloadNow, nullptr);
        EXPECT_EQ(canUnloadNow(), S_FALSE);
        dispatch = nullptr;
        perf = nullptr;
        EXPECT_EQ(canUnloadNow(), S_OK);
        dlclose(loaded);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    SetErrorInfo(0, nullptr);  // the last failure's record
    CoFreeUnusedLibraries();
    EXPECT_FALSE(IsMapped(module)) << "the runtime kept " << module << " loaded";
    const int descriptorsAfterUnload = OpenDescriptorCount();
    const std::vector<std::string> openAfterUnload = OpenDescriptors();

    // Loading and unloading the module again adds nothing either.
    std::vector<int> descriptorsAfterCycles;
    for (int cycle = 0; cycle < 3; ++cycle) {
        {
            automation::ComPtr<_OLEPerformance> perf;
            ASSERT_EQ(corvane_test::CreatePerformance(perf), S_OK);
            for (const LONG type : {DetailsProcesses, DetailMemory, DetailModules, DetailDriver})
                EXPECT_EQ(corvane_test::EarlyProcesses(perf.get(), self, type, cycle % 2).hr, S_OK);
        }
        CoFreeUnusedLibraries();
        EXPECT_FALSE(IsMapped(module)) << "cycle " << cycle;
        descriptorsAfterCycles.push_back(OpenDescriptorCount());
    }
    CoUninitialize();

    std::printf("soak: %ld calls in %.1f s (%ld processes started and ended for them)\n", calls,
                seconds, endedProcesses);
    for (const auto& [kind, figures] : kinds) {
        std::printf("soak:   %-40s %7ld calls  %8.1f us a call\n", kind.c_str(), figures.calls,
                    figures.calls ? figures.seconds * 1e6 / figures.calls : 0.0);
    }
    std::printf(
        "soak: open descriptors %d before the first call, %d after the warm-up, "
        "%d after the last call, %d after the module was unloaded\n",
        descriptorsBefore, descriptorsAfterWarmUp, descriptorsAtEnd, descriptorsAfterUnload);
    std::printf("soak: open descriptors after each of 3 more load, call and unload cycles: %s\n",
                testing::PrintToString(descriptorsAfterCycles).c_str());
    std::printf(
        "soak: VmRSS %ld kB after %ld warm-up calls, %ld kB after the last call "
        "(%+ld kB)\n",
        residentAfterWarmUp, warmUpCalls, residentAtEnd, residentAtEnd - residentAfterWarmUp);
    std::printf("soak: ended pids already reused by another process: %ld\n", reused);
    std::printf(
        "soak: DllCanUnloadNow S_OK after release; Corvane.so %s after "
        "CoFreeUnusedLibraries\n",
        IsMapped(module) ? "still mapped" : "unloaded");

    EXPECT_GE(calls, callsToMake);
    EXPECT_EQ(descriptorsAtEnd, descriptorsAfterWarmUp);
    EXPECT_EQ(descriptorsAfterUnload, descriptorsBefore)
        << "open before the first call:\n"
        << testing::PrintToString(openBefore) << "\nopen after the module was unloaded:\n"
        << testing::PrintToString(openAfterUnload)
        << "\nstill mapped: " << testing::PrintToString(MappedFilesNamed(".so"));
    for (const int count : descriptorsAfterCycles)
        EXPECT_EQ(count, descriptorsAfterUnload);
    if (kResidentMemoryMeaningful) {
        EXPECT_LE(residentAtEnd - residentAfterWarmUp, kResidentGrowthKilobytes);
    } else {
        std::printf("soak: resident memory not checked under AddressSanitizer\n");
    }
}

}  // namespace
}  // namespace corvane_reliability
