#include "ClassFactory.h"

#include <new>

#include "Boundary.h"
#include "OLEPerformance.h"

namespace corvane {

namespace {

constexpr char16_t kSourceClass[] = u"Corvane.ClassFactory";

}  // namespace

automation::ComPtr<ClassFactory> ClassFactory::Create() {
    return Adopt(new ClassFactory);
}

HRESULT ClassFactory::CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) {
    if (HRESULT hr = CheckApartment(apartment_, IID_IClassFactory, kSourceClass); FAILED(hr))
        return hr;
    if (!ppvObject)
        return E_POINTER;
    *ppvObject = nullptr;
    if (pUnkOuter)
        return CLASS_E_NOAGGREGATION;
    try {
        automation::ComPtr<OLEPerformance> object = OLEPerformance::Create();
        return object->QueryInterface(riid, ppvObject);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT ClassFactory::LockServer(BOOL fLock) {
    if (HRESULT hr = CheckApartment(apartment_, IID_IClassFactory, kSourceClass); FAILED(hr))
        return hr;
    automation::ModuleLockServer(fLock != FALSE);
    return S_OK;
}

// Answers any thread, like IUnknown: a caller refused for its thread asks it before it reads
// the error info of the refusal.
HRESULT ClassFactory::InterfaceSupportsErrorInfo(REFIID riid) {
    return riid == IID_IClassFactory ? S_OK : S_FALSE;
}

}  // namespace corvane
