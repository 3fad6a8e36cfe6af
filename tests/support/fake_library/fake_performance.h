// A stand-in for the library's class OLEPerformance: Processes answers what a test scripted
// (fake_scripts.h), early bound (vtable) or late bound (IDispatch), and records each request.
#pragma once

#include <automation/com_ptr.h>
#include <automation/object.h>
#include <corvane/corvane.h>

#include <memory>

#include "fake_dispatch.h"
#include "fake_failure.h"
#include "fake_scripts.h"
#include "fake_table.h"

namespace corvane::testing {

class FakePerformance final
    : public automation::ObjectImpl<FakePerformance, FakeDispatch<FakePerformance, _OLEPerformance>,
                                    ISupportErrorInfo> {
    friend ObjectImpl;
    friend FakeDispatch;
    explicit FakePerformance(std::shared_ptr<FakeScripts> scripts);
    ~FakePerformance() override;

  public:
    // Answers from `scripts`, which other objects may share; a request that no script answers
    // gets BuiltInAnswer.
    static automation::ComPtr<FakePerformance> Create(std::shared_ptr<FakeScripts> scripts);
    // Answers every request with `table`.
    static automation::ComPtr<FakePerformance> Create(automation::ComPtr<FakeTable> table);
    // Every request fails with `error` from now on.
    void Fail(FakeError error);
    // What the last Processes call received.
    LONG lastProcessId = -1;
    LONG lastDetailType = -1;
    VARIANT_BOOL lastFormatted = 1;

    HRESULT STDMETHODCALLTYPE Processes(LONG* processId, DetailType* detailType,
                                        VARIANT_BOOL* formatted, VARIANT* result) override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* info, UINT* argError) override;
    HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID iid) override;

  private:
    static constexpr FakeMember kMembers[] = {{u"Processes", corvane::DISPID_Processes}};

    std::shared_ptr<FakeScripts> scripts_;
    // The table of the last answer: as the library does, it goes at the next request.
    automation::ComPtr<FakeTable> current_;
};

}  // namespace corvane::testing
