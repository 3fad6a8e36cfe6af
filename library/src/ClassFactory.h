// The class factory of OLEPerformance, the library's one creatable class.
#pragma once

#include <automation/automation.h>
#include <automation/com_ptr.h>
#include <automation/object.h>

namespace corvane {

class ClassFactory final : public automation::ObjectImpl<ClassFactory, IClassFactory> {
    friend ObjectImpl;

  public:
    static automation::ComPtr<ClassFactory> Create();

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* pUnkOuter, REFIID riid,
                                             void** ppvObject) override;
    HRESULT STDMETHODCALLTYPE LockServer(BOOL fLock) override;

  private:
    ClassFactory() = default;
    ~ClassFactory() override = default;
};

}  // namespace corvane
