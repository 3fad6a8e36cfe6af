// Corvane.so in a multi-threaded client: an object serves the thread that created it and
// refuses every other with RPC_E_WRONG_THREAD; threads that each use their own objects at once
// leave the module's counts right, so that it unloads once they have released everything.
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <vector>

#include "client_support.h"
#include "reliability/documented_failures.h"

using corvane_test::Outcome;

namespace {

constexpr const char* kWrongThreadText =
    "This object belongs to another thread's apartment: create one object per thread";

using corvane_test::RealPath;

const std::string& ModulePath() {
    static const std::string path = RealPath(CORVANE_MODULE);
    return path;
}

const auto* const kEnvironment = testing::AddGlobalTestEnvironment(
    new corvane_test::RegisteredModule(ModulePath(), /*cLocale=*/true));

bool ModuleMapped() {
    std::ifstream maps("/proc/self/maps");
    std::stringstream text;
    text << maps.rdbuf();
    return text.str().find(ModulePath()) != std::string::npos;
}

// The module's own answer; S_OK when it is not loaded at all.
HRESULT CanUnloadNow() {
    return corvane_test::ModuleCanUnloadNow(ModulePath());
}

// Runs body on a new thread with an apartment of its own, and waits for it.
void OnAnotherThread(const std::function<void()>& body) {
    std::thread thread([&] {
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        body();
        CoUninitialize();
    });
    thread.join();
}

HRESULT InvokeWith(IDispatch* object, DISPID id, WORD flags, std::vector<VARIANT> reversed,
                   VARIANT* result) {
    DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    EXCEPINFO exception{};
    UINT argErr = 0;
    return object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result, &exception,
                          &argErr);
}

// The objects of one client thread: the performance object, a table it made, and a factory.
struct ClientObjects {
    automation::ComPtr<_OLEPerformance> perf;
    automation::ComPtr<IDispatch> perfDispatch;
    automation::ComPtr<::ObjectData> table;
    automation::ComPtr<IDispatch> tableDispatch;
    automation::ComPtr<IClassFactory> factory;
};

ClientObjects CreateClientObjects() {
    ClientObjects o;
    EXPECT_EQ(corvane_test::CreatePerformance(o.perf), S_OK);
    EXPECT_EQ(o.perf->QueryInterface(IID_IDispatch, o.perfDispatch.put_void()), S_OK);
    Outcome memory = corvane_test::EarlyProcesses(o.perf.get(), getpid(), DetailMemory, false);
    EXPECT_EQ(memory.hr, S_OK) << memory.description;
    o.table = corvane_test::TableOf(*memory.result.get());
    EXPECT_TRUE(o.table);
    EXPECT_EQ(o.table->QueryInterface(IID_IDispatch, o.tableDispatch.put_void()), S_OK);
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(PROGID_OLEPerformance, &clsid), S_OK);
    EXPECT_EQ(CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               o.factory.put_void()),
              S_OK);
    return o;
}

TEST(Apartments, EveryMethodButIUnknownRefusesAnotherThread) {
    ClientObjects o = CreateClientObjects();
    ASSERT_TRUE(o.perf && o.table && o.factory);

    struct Case {
        const char* name;
        GUID iid;
        const char* source;
        std::function<HRESULT()> call;
    };
    LONG pid = getpid();
    auto detail = DetailMemory;
    VARIANT_BOOL flag = VARIANT_FALSE;
    LONG one = 1;
    const char* perfSource = "Corvane.OLEPerformance";
    const char* tableSource = "Corvane.ObjectData";
    const std::vector<Case> cases = {
        {"Processes", IID__OLEPerformance, perfSource,
         [&] {
             automation::Variant r;
             return o.perf->Processes(&pid, &detail, &flag, r.get());
         }},
        {"Invoke Processes", IID__OLEPerformance, perfSource,
         [&] {
             std::vector<VARIANT> args(3);
             args[2].vt = VT_I4;
             args[2].lVal = pid;
             args[1].vt = VT_I4;
             args[1].lVal = DetailMemory;
             args[0].vt = VT_BOOL;
             args[0].boolVal = VARIANT_FALSE;
             automation::Variant r;
             return InvokeWith(o.perfDispatch.get(), corvane::DISPID_Processes, DISPATCH_METHOD,
                               args, r.get());
         }},
        {"GetTypeInfoCount", IID__OLEPerformance, perfSource,
         [&] {
             UINT count = 0;
             return o.perfDispatch->GetTypeInfoCount(&count);
         }},
        {"GetTypeInfo", IID__OLEPerformance, perfSource,
         [&] {
             automation::ComPtr<ITypeInfo> info;
             return o.perfDispatch->GetTypeInfo(0, LOCALE_USER_DEFAULT, info.put());
         }},
        {"GetIDsOfNames", IID__OLEPerformance, perfSource,
         [&] {
             std::u16string name = u"Processes";
             LPOLESTR names[] = {name.data()};
             DISPID id = 0;
             return o.perfDispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
         }},
        {"Item", IID_ObjectData, tableSource,
         [&] {
             automation::Variant r;
             return o.table->Item(&one, &one, r.get());
         }},
        {"Initialize", IID_ObjectData, tableSource,
         [&] { return o.table->Initialize(&one, &one); }},
        {"DataArray", IID_ObjectData, tableSource,
         [&] {
             automation::Variant r;
             return o.table->get_DataArray(r.get());
         }},
        {"ColumnArray", IID_ObjectData, tableSource,
         [&] {
             automation::Variant r;
             return o.table->get_ColumnArray(r.get());
         }},
        {"DataRows", IID_ObjectData, tableSource,
         [&] {
             LONG n = 0;
             return o.table->get_DataRows(&n);
         }},
        {"DataCols", IID_ObjectData, tableSource,
         [&] {
             LONG n = 0;
             return o.table->get_DataCols(&n);
         }},
        {"Invoke DataRows", IID_ObjectData, tableSource,
         [&] {
             automation::Variant r;
             return InvokeWith(o.tableDispatch.get(), corvane::DISPID_DataRows,
                               DISPATCH_PROPERTYGET, {}, r.get());
         }},
        {"CreateInstance", IID_IClassFactory, "Corvane.ClassFactory",
         [&] {
             automation::ComPtr<IUnknown> made;
             return o.factory->CreateInstance(nullptr, IID_IUnknown, made.put_void());
         }},
        {"LockServer", IID_IClassFactory, "Corvane.ClassFactory",
         [&] { return o.factory->LockServer(TRUE); }},
    };

    OnAnotherThread([&] {
        for (const Case& c : cases) {
            const HRESULT hr = c.call();
            const corvane_test::CallError e = corvane_test::TakeError(hr);
            EXPECT_EQ(hr, RPC_E_WRONG_THREAD) << c.name;
            EXPECT_TRUE(e.hasInfo) << c.name;
            EXPECT_EQ(e.guid, c.iid) << c.name;
            EXPECT_EQ(e.source, c.source) << c.name;
            EXPECT_EQ(e.description, kWrongThreadText) << c.name;
        }
        // IUnknown, and the question a refused caller asks before it reads the error info,
        // answer every thread.
        for (IUnknown* object :
             {static_cast<IUnknown*>(o.perf.get()), static_cast<IUnknown*>(o.table.get()),
              static_cast<IUnknown*>(o.factory.get())}) {
            automation::ComPtr<ISupportErrorInfo> support;
            ASSERT_EQ(object->QueryInterface(IID_ISupportErrorInfo, support.put_void()), S_OK);
            const ULONG up = object->AddRef();
            EXPECT_GE(up, 2u);
            EXPECT_EQ(object->Release(), up - 1);
        }
        automation::ComPtr<ISupportErrorInfo> support;
        ASSERT_EQ(o.perf->QueryInterface(IID_ISupportErrorInfo, support.put_void()), S_OK);
        EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID__OLEPerformance), S_OK);
    });

    // The owner is served as before, on both paths; the refused calls changed nothing.
    Outcome early = corvane_test::EarlyProcesses(o.perf.get(), getpid(), DetailMemory, true);
    EXPECT_EQ(early.hr, S_OK) << early.description;
    Outcome late = corvane_test::LateProcesses(o.perfDispatch.get(), getpid(), DetailModules, true);
    EXPECT_EQ(late.hr, S_OK) << late.description;
    EXPECT_GE(corvane_test::Read(corvane_test::TableOf(*late.result.get()).get()).rows, 1);
    LONG rows = 0;
    EXPECT_EQ(o.table->get_DataRows(&rows), S_OK);
    EXPECT_GE(rows, 1);
    EXPECT_EQ(o.table->get_DataCols(&rows), S_OK);
    EXPECT_EQ(rows, 2);  // not re-initialised by the refused Initialize(1, 1)
}

TEST(Apartments, ObjectsReleasedOnAnotherThreadAreGone) {
    {
        ClientObjects o = CreateClientObjects();
        ASSERT_TRUE(o.perf && o.table && o.factory);
        EXPECT_EQ(CanUnloadNow(), S_FALSE);
        // The last references go on another thread, as a client's clean-up may do it.
        OnAnotherThread([&] { o = ClientObjects(); });
    }
    EXPECT_EQ(CanUnloadNow(), S_OK);
}

// What one thread of the busy client saw.
struct ThreadReport {
    long calls = 0;
    long refused = 0;
    std::string firstFault;  // empty when every call answered as documented
};

// Its own apartment and object, `calls` Processes calls early and late bound by turns: details,
// memory and modules of this process, every detail type's refusal, now and then the whole
// process list and the drivers.
void BusyThread(int index, int calls, ThreadReport& report) {
    if (CoInitialize(nullptr) != S_OK) {
        report.firstFault = "CoInitialize failed";
        return;
    }
    {
        automation::ComPtr<_OLEPerformance> perf;
        automation::ComPtr<IDispatch> dispatch;
        HRESULT hr = corvane_test::CreatePerformance(perf);
        if (SUCCEEDED(hr))
            hr = perf->QueryInterface(IID_IDispatch, dispatch.put_void());
        if (FAILED(hr)) {
            report.firstFault = "no object: " + std::to_string(hr);
        }
        const LONG self = getpid();
        constexpr LONG kCycle[] = {DetailsProcessEx, DetailMemory, DetailModules};
        for (int k = 0; dispatch && k < calls; ++k) {
            LONG type = kCycle[k % 3];
            if (k % 250 == 0)
                type = DetailsProcesses;
            else if (k % 250 == 1)
                type = DetailDriver;
            else if (k % 50 == 2)
                type = 5;  // refused, with this thread's own error info
            const bool late = (k + index) % 2 == 1;
            const bool formatted = k % 3 == 0;
            Outcome o = late ? corvane_test::LateProcesses(dispatch.get(), self, type, formatted)
                             : corvane_test::EarlyProcesses(perf.get(), self, type, formatted);
            ++report.calls;
            std::string fault;
            if (type == 5) {
                ++report.refused;
                if (!corvane_reliability::Matches(corvane_reliability::kBadDetailType, o.hr,
                                                  o.source, o.description))
                    fault =
                        "refusal " + std::to_string(o.hr) + " " + o.source + ": " + o.description;
            } else if (o.hr != S_OK) {
                fault = std::to_string(o.hr) + " " + o.source + ": " + o.description;
            } else {
                automation::ComPtr<::ObjectData> table = corvane_test::TableOf(*o.result.get());
                LONG rows = 0;
                if (!table || table->get_DataRows(&rows) != S_OK || rows < 1)
                    fault = "empty table";
            }
            if (!fault.empty() && report.firstFault.empty())
                report.firstFault = "call " + std::to_string(k) + ", detail type " +
                                    std::to_string(type) + (late ? " late: " : " early: ") + fault;
        }
    }
    CoUninitialize();
}

TEST(Apartments, ThreadsWithTheirOwnObjectsLeaveTheModuleFreeToUnload) {
    constexpr int kThreads = 16;
    constexpr int kCalls = 1000;
    std::vector<ThreadReport> reports(kThreads);
    const auto start = std::chrono::steady_clock::now();
    {
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i)
            threads.emplace_back(BusyThread, i, kCalls, std::ref(reports[i]));
        for (std::thread& t : threads)
            t.join();
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    long calls = 0;
    long refused = 0;
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(reports[i].calls, kCalls) << "thread " << i;
        EXPECT_EQ(reports[i].firstFault, "") << "thread " << i;
        calls += reports[i].calls;
        refused += reports[i].refused;
    }
    std::printf("threads: %d threads, %ld Processes calls (%ld refusals) in %.2f s\n", kThreads,
                calls, refused, seconds);

    ASSERT_TRUE(ModuleMapped());
    EXPECT_EQ(CanUnloadNow(), S_OK);
    CoFreeUnusedLibraries();
    EXPECT_FALSE(ModuleMapped());
}

}  // namespace
