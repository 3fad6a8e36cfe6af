#include "ClassFactory.h"

#include <new>

#include "OLEPerformance.h"

namespace corvane {

automation::ComPtr<ClassFactory> ClassFactory::Create() {
    return Adopt(new ClassFactory);
}

HRESULT ClassFactory::CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) {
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
    if (fLock) {
        ++automation::ModuleLockCount();
    } else if (automation::ModuleLockCount() > 0) {
        --automation::ModuleLockCount();
    }
    return S_OK;
}

}  // namespace corvane
