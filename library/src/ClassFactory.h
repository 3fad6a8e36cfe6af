// The class factory of OLEPerformance, the library's one creatable class. Like the objects it
// makes, it belongs to the apartment of the thread that got it, and refuses every other thread.
#pragma once

#include <automation/apartment.h>
#include <automation/automation.h>
#include <automation/com_ptr.h>
#include <automation/object.h>

namespace corvane {

class ClassFactory final
    : public automation::ObjectImpl<ClassFactory, IClassFactory, ISupportErrorInfo> {
    friend ObjectImpl;

  public:
    static automation::ComPtr<ClassFactory> Create();

    // ---- IClassFactory ----
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* pUnkOuter, REFIID riid,
                                             void** ppvObject) override;
    HRESULT STDMETHODCALLTYPE LockServer(BOOL fLock) override;

    // ---- ISupportErrorInfo ----
    HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID riid) override;

  private:
    ClassFactory() = default;
    ~ClassFactory() override = default;

    automation::Apartment apartment_;
};

}  // namespace corvane
