// A small in-process server for the activation tests: one class whose objects support only
// ISupportErrorInfo, a class factory, and DllCanUnloadNow answering from the live objects.
#include "automation/object.h"

namespace {

// {C4B1A7E2-35D0-4C55-9D84-2F6B0E1A9C01}
constexpr CLSID CLSID_MinimalThing = {
    0xC4B1A7E2, 0x35D0, 0x4C55, {0x9D, 0x84, 0x2F, 0x6B, 0x0E, 0x1A, 0x9C, 0x01}};

class Thing final : public automation::ObjectImpl<Thing, ISupportErrorInfo> {
    friend ObjectImpl;
    ~Thing() override = default;

  public:
    static automation::ComPtr<Thing> Create() { return Adopt(new Thing); }
    HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID) override { return S_FALSE; }
};

class Factory final : public automation::ObjectImpl<Factory, IClassFactory> {
    friend ObjectImpl;
    ~Factory() override = default;

  public:
    static automation::ComPtr<Factory> Create() { return Adopt(new Factory); }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        return Thing::Create()->QueryInterface(riid, ppv);
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
        automation::ModuleLockCount() += lock ? 1 : -1;
        return S_OK;
    }
};

}  // namespace

AUTOMATION_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (clsid != CLSID_MinimalThing)
        return CLASS_E_CLASSNOTAVAILABLE;
    return Factory::Create()->QueryInterface(riid, ppv);
}

AUTOMATION_EXPORT HRESULT DllCanUnloadNow() {
    return automation::ModuleCanUnload() ? S_OK : S_FALSE;
}
