// The activation test server: the class Probe behind IProbe (early bound through the vtable,
// late bound through the dispatch helper), its class factory, and the four exports of an
// in-process server. Registration writes the class, its programmatic identifiers and the type
// library, and unregistration removes exactly those.
#include <string>

#include "automation/dispatch.h"
#include "automation/holders.h"
#include "automation/object.h"
#include "automation/typelib_resource.h"
#include "automation/utf.h"
#include "probe.h"

namespace {

constexpr char16_t kProgId[] = u"ActivationTest.Probe.1";
constexpr char16_t kIndependentProgId[] = u"ActivationTest.Probe";
constexpr char16_t kSource[] = u"ActivationTest.Probe";

std::u16string GuidString(const GUID& guid) {
    OLECHAR text[40];
    StringFromGUID2(guid, text, 40);
    return text;
}

HRESULT SetError(const std::u16string& description) {
    automation::ComPtr<ICreateErrorInfo> create;
    HRESULT hr = CreateErrorInfo(create.put());
    if (FAILED(hr))
        return hr;
    std::u16string source = kSource, text = description;
    create->SetGUID(IID_IProbe);
    create->SetSource(source.data());
    create->SetDescription(text.data());
    automation::ComPtr<IErrorInfo> info;
    hr = create.As(info);
    if (FAILED(hr))
        return hr;
    return SetErrorInfo(0, info.get());
}

class Probe final : public automation::ObjectImpl<Probe, automation::DispatchImpl<Probe, IProbe>,
                                                  ISupportErrorInfo> {
    friend ObjectImpl;
    friend DispatchImpl;
    ~Probe() override = default;

    HRESULT CallMember(const FUNCDESC& f, void** a) {
        using automation::DispatchArg;
        switch (f.memid) {
            case 1:
                return Add(*DispatchArg<LONG>(a, 0), *DispatchArg<LONG>(a, 1),
                           DispatchArg<LONG>(a, 2));
            case 2:
                return Twice(DispatchArg<LONG>(a, 0));
            case 3:
                return Fail(*DispatchArg<BSTR>(a, 0));
            case 4:
                return get_Objects(DispatchArg<LONG>(a, 0));
        }
        return DISP_E_MEMBERNOTFOUND;
    }

  public:
    static automation::ComPtr<Probe> Create() { return Adopt(new Probe); }

    HRESULT STDMETHODCALLTYPE Add(LONG a, LONG b, LONG* result) override {
        if (!result)
            return E_POINTER;
        *result = static_cast<LONG>(static_cast<long long>(a) + b);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Twice(LONG* value) override {
        if (!value)
            return E_POINTER;
        *value = static_cast<LONG>(static_cast<long long>(*value) * 2);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Fail(BSTR reason) override {
        const std::u16string_view why =
            reason ? std::u16string_view(reason, SysStringLen(reason)) : std::u16string_view();
        SetError(u"Probe failed: " + std::u16string(why));
        return PROBE_E_FAILED;
    }
    HRESULT STDMETHODCALLTYPE get_Objects(LONG* result) override {
        if (!result)
            return E_POINTER;
        *result = static_cast<LONG>(automation::ModuleObjectCount());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID riid) override {
        return riid == IID_IProbe ? S_OK : S_FALSE;
    }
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
        return Probe::Create()->QueryInterface(riid, ppv);
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
        automation::ModuleLockCount() += lock ? 1 : -1;
        return S_OK;
    }
};

HRESULT Set(const std::u16string& key, const char16_t* name, const std::u16string& data) {
    return RegStoreSetValue(key.c_str(), name, data.c_str());
}

HRESULT RegisterClass(const std::u16string& path) {
    const std::u16string clsid = GuidString(CLSID_Probe);
    const std::u16string key = u"CLSID\\" + clsid;
    const std::u16string progid = kProgId, independent = kIndependentProgId;
    const std::u16string programmable = key + u"\\Programmable";
    for (HRESULT hr :
         {Set(key, nullptr, u"Probe"), Set(key + u"\\InprocServer32", nullptr, path),
          Set(key + u"\\InprocServer32", u"ThreadingModel", u"Apartment"),
          Set(key + u"\\ProgID", nullptr, progid),
          Set(key + u"\\VersionIndependentProgID", nullptr, independent),
          Set(key + u"\\TypeLib", nullptr, GuidString(LIBID_ActivationProbe)),
          RegStoreCreateKey(programmable.c_str()), Set(progid, nullptr, u"Probe"),
          Set(progid + u"\\CLSID", nullptr, clsid), Set(independent, nullptr, u"Probe"),
          Set(independent + u"\\CLSID", nullptr, clsid),
          Set(independent + u"\\CurVer", nullptr, progid)}) {
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

}  // namespace

AUTOMATION_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (clsid != CLSID_Probe)
        return CLASS_E_CLASSNOTAVAILABLE;
    return Factory::Create()->QueryInterface(riid, ppv);
}

AUTOMATION_EXPORT HRESULT DllCanUnloadNow() {
    return automation::ModuleCanUnload() ? S_OK : S_FALSE;
}

AUTOMATION_EXPORT HRESULT DllRegisterServer() {
    const std::string file =
        automation::ModuleFileOf(reinterpret_cast<const void*>(&DllRegisterServer));
    if (file.empty() || file.front() != '/')
        return SELFREG_E_CLASS;
    const std::u16string path = automation::Utf8ToUtf16(file);
    automation::ComPtr<ITypeLib> lib;
    if (FAILED(LoadTypeLib(path.c_str(), lib.put())))
        return SELFREG_E_TYPELIB;
    if (FAILED(RegisterTypeLib(lib.get(), path.c_str(), nullptr)))
        return SELFREG_E_TYPELIB;
    if (FAILED(RegisterClass(path)))
        return SELFREG_E_CLASS;
    return S_OK;
}

AUTOMATION_EXPORT HRESULT DllUnregisterServer() {
    HRESULT hr = UnRegisterTypeLib(LIBID_ActivationProbe, kProbeMajor, kProbeMinor, 0,
                                   sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32);
    if (FAILED(hr) && hr != TYPE_E_LIBNOTREGISTERED)
        return SELFREG_E_TYPELIB;
    const std::u16string key = u"CLSID\\" + GuidString(CLSID_Probe);
    const std::u16string progid = kProgId, independent = kIndependentProgId;
    for (const std::u16string* k : {&key, &progid, &independent})
        if (FAILED(RegStoreDeleteTree(k->c_str())))
            return SELFREG_E_CLASS;
    return S_OK;
}
