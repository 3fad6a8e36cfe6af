// The module's class-object exports, as the runtime calls them.
#include <automation/automation.h>
#include <corvane/corvane.h>

#include <new>

#include "ClassFactory.h"

AUTOMATION_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, PVOID* ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (rclsid != CLSID_OLEPerformance)
        return CLASS_E_CLASSNOTAVAILABLE;
    try {
        automation::ComPtr<corvane::ClassFactory> factory = corvane::ClassFactory::Create();
        return factory->QueryInterface(riid, ppv);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

// The module may go only when no object of it (factories included) and no lock remain.
AUTOMATION_EXPORT HRESULT DllCanUnloadNow() {
    return automation::ModuleCanUnload() ? S_OK : S_FALSE;
}
