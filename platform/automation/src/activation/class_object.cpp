// Creating objects of in-process servers found in the store.
#include "apartment.h"
#include "automation/api.h"
#include "automation/com_ptr.h"
#include "checked_folders.h"
#include "guid_key.h"
#include "module_table.h"
#include "status.h"
#include "store_view.h"

namespace automation::activation {

namespace {

Status FindServer(REFCLSID clsid, std::string& path) {
    StoreView view;
    if (!TakeViewForActivation(clsid, view)) {
        if (Status s = ReadStoreView(view); !s.ok())
            return s;
    }
    const std::string key = "CLSID\\" + GuidText(clsid) + "\\InprocServer32";
    const std::string* value = view.store->GetValue(key, "");
    if (!value || value->empty())
        return Status::Fail(REGDB_E_CLASSNOTREG, "The class " + GuidText(clsid) +
                                                     " is not registered: neither " +
                                                     view.Neither() + " has " + key);
    path = *value;
    return Status::Ok();
}

Status GetClassObject(REFCLSID clsid, DWORD context, PVOID reserved, REFIID riid, PVOID* ppv) {
    if (!ppv)
        return Status::Fail(E_POINTER, "No place for the class object was given");
    *ppv = nullptr;
    if (reserved)
        return Status::Fail(E_INVALIDARG, "Activation on other machines is not supported");
    if (!ThreadInitialized())
        return Status::Fail(CO_E_NOTINITIALIZED, "CoInitialize has not been called on this thread");
    if (!(context & CLSCTX_INPROC_SERVER))
        return Status::Fail(REGDB_E_CLASSNOTREG, "The class " + GuidText(clsid) +
                                                     " can only be created in process "
                                                     "(CLSCTX_INPROC_SERVER)");
    std::string path;
    if (Status s = FindServer(clsid, path); !s.ok())
        return s;
    return GetClassObjectFromModule(path, clsid, riid, ppv);
}

}  // namespace

}  // namespace automation::activation

using namespace automation::activation;

STDAPI CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, PVOID pvReserved, REFIID riid,
                        PVOID* ppv) {
    return Guarded(
        [&] { return Report(GetClassObject(rclsid, dwClsContext, pvReserved, riid, ppv)); });
}

STDAPI CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid,
                        PVOID* ppv) {
    return Guarded([&] {
        if (!ppv)
            return Report(Status::Fail(E_POINTER, "No place for the object was given"));
        *ppv = nullptr;
        automation::ComPtr<IClassFactory> factory;
        HRESULT hr = Report(
            GetClassObject(rclsid, dwClsContext, nullptr, IID_IClassFactory, factory.put_void()));
        if (FAILED(hr))
            return hr;
        hr = factory->CreateInstance(pUnkOuter, riid, ppv);
        if (FAILED(hr))
            *ppv = nullptr;
        return hr;
    });
}

void CoFreeUnusedLibraries() {
    try {
        FreeUnusedModules();
    } catch (...) {
        // Nothing to report from a void entry; the modules stay loaded.
    }
    automation::loader::ForgetCheckedFolders();
}
