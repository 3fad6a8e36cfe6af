// The class object and the exports of an in-process server of one class: ClassFactory for any
// class with a static Create(), and what DllGetClassObject, DllCanUnloadNow, DllRegisterServer
// and DllUnregisterServer answer. Header-only and written on the public API alone.
//
//     class Thing final : public automation::ObjectImpl<Thing, IThing> {
//         ...
//       public:
//         static automation::ComPtr<Thing> Create();  // what the class factory makes
//     };
//
//     constexpr automation::ServerClass kThing = {
//         .clsid = CLSID_Thing, .name = u"Thing", .progId = u"Example.Thing.1",
//         .independentProgId = u"Example.Thing", .typeLib = &LIBID_Example, .typeLibMajor = 1};
//
//     AUTOMATION_SERVER_EXPORTS(Thing, kThing)  // at namespace scope, once per module
//
// defines the four exports. AUTOMATION_CLASS_OBJECT_EXPORTS(Thing, CLSID_Thing) defines only
// DllGetClassObject and DllCanUnloadNow, for a module that registers no class of its own; a
// module with exports of its own calls the functions below from them.
//
// The class factory counts as one of the module's objects while it lives, and its LockServer
// locks the module (ModuleLockServer): DllCanUnloadNow answers S_OK only when neither remains.
#pragma once

#include <new>
#include <string>

#include "automation/api.h"
#include "automation/com_ptr.h"
#include "automation/object.h"
#include "automation/olechar.h"
#include "automation/typelib_resource.h"
#include "automation/utf.h"

namespace automation {

// `Class::Create()` returns a ComPtr to a new object, or throws std::bad_alloc.
template <class Class>
class ClassFactory final : public ObjectImpl<ClassFactory<Class>, IClassFactory> {
    using Base = ObjectImpl<ClassFactory<Class>, IClassFactory>;
    friend Base;
    ClassFactory() = default;
    ~ClassFactory() override = default;

  public:
    static ComPtr<ClassFactory> Create() { return Base::Adopt(new ClassFactory); }

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        try {
            auto object = Class::Create();
            return object ? object->QueryInterface(riid, ppv) : E_OUTOFMEMORY;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
        ModuleLockServer(lock != FALSE);
        return S_OK;
    }
};

// DllGetClassObject of a module that serves the class `served`, made by `Class`.
template <class Class>
HRESULT GetClassObject(REFCLSID served, REFCLSID clsid, REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (clsid != served)
        return CLASS_E_CLASSNOTAVAILABLE;
    try {
        return ClassFactory<Class>::Create()->QueryInterface(riid, ppv);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

// DllCanUnloadNow: no object of the module and no lock remain.
inline HRESULT CanUnloadNow() {
    return ModuleCanUnload() ? S_OK : S_FALSE;
}

// What DllRegisterServer writes for the class, and DllUnregisterServer takes away again:
// CLSID\{clsid} with its InprocServer32 (the module, ThreadingModel Apartment) and, for each
// field given, the class's name, ProgID, VersionIndependentProgID, TypeLib and Programmable;
// the keys of the programmatic identifiers; the module's type library.
struct ServerClass {
    CLSID clsid{};
    const char16_t* name = nullptr;               // the class key's value, and its identifiers'
    const char16_t* progId = nullptr;             // such as u"Example.Thing.1"
    const char16_t* independentProgId = nullptr;  // such as u"Example.Thing"; CurVer is progId
    const GUID* typeLib = nullptr;                // the module's own, which its file carries
    WORD typeLibMajor = 0;
    WORD typeLibMinor = 0;
    bool programmable = false;
};

namespace server_detail {

inline std::u16string GuidText(REFGUID guid) {
    OLECHAR text[40] = {};
    StringFromGUID2(guid, text, 40);
    return U16Str(text);
}

inline HRESULT WriteClassKeys(const ServerClass& c, const std::u16string& path) {
    const std::u16string clsid = GuidText(c.clsid);
    const std::u16string key = u"CLSID\\" + clsid;
    const std::u16string server = key + u"\\InprocServer32";
    HRESULT hr = S_OK;
    // A field not given writes nothing; after a failure nothing more is written, and the
    // failure's error info stays.
    const auto set = [&hr](const std::u16string& at, const char16_t* name, const char16_t* data) {
        if (SUCCEEDED(hr) && data)
            hr = RegStoreSetValue(OleStr(at.c_str()), name ? OleStr(name) : nullptr, OleStr(data));
    };
    set(key, nullptr, c.name);
    set(server, nullptr, path.c_str());
    set(server, u"ThreadingModel", u"Apartment");
    set(key + u"\\ProgID", nullptr, c.progId);
    set(key + u"\\VersionIndependentProgID", nullptr, c.independentProgId);
    if (c.typeLib)
        set(key + u"\\TypeLib", nullptr, GuidText(*c.typeLib).c_str());
    if (SUCCEEDED(hr) && c.programmable)
        hr = RegStoreCreateKey(OleStr((key + u"\\Programmable").c_str()));
    for (const char16_t* id : {c.progId, c.independentProgId}) {
        if (!id)
            continue;
        set(id, nullptr, c.name);
        set(id + std::u16string(u"\\CLSID"), nullptr, clsid.c_str());
    }
    if (c.independentProgId)
        set(c.independentProgId + std::u16string(u"\\CurVer"), nullptr, c.progId);
    return hr;
}

}  // namespace server_detail

// DllRegisterServer of the module that holds `inModule` (the address of one of its functions):
// its type library first (SELFREG_E_TYPELIB when that fails), then the class's keys
// (SELFREG_E_CLASS). The store's own error info says why a write failed.
inline HRESULT RegisterServer(const ServerClass& c, const void* inModule) {
    try {
        const std::string file = ModuleFileOf(inModule);
        if (file.empty() || file.front() != '/')
            return SELFREG_E_CLASS;
        const std::u16string path = Utf8ToUtf16(file);
        if (c.typeLib) {
            ComPtr<ITypeLib> lib;
            if (FAILED(LoadTypeLib(OleStr(path.c_str()), lib.put())) ||
                FAILED(RegisterTypeLib(lib.get(), OleStr(path.c_str()), nullptr)))
                return SELFREG_E_TYPELIB;
        }
        return SUCCEEDED(server_detail::WriteClassKeys(c, path)) ? S_OK : SELFREG_E_CLASS;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

// DllUnregisterServer: the type library (one that is not registered is no failure), then the
// class's key and those of its programmatic identifiers, each with everything below it.
inline HRESULT UnregisterServer(const ServerClass& c) {
    try {
        if (c.typeLib) {
            const HRESULT hr = UnRegisterTypeLib(*c.typeLib, c.typeLibMajor, c.typeLibMinor, 0,
                                                 sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32);
            if (FAILED(hr) && hr != TYPE_E_LIBNOTREGISTERED)
                return SELFREG_E_TYPELIB;
        }
        const std::u16string key = u"CLSID\\" + server_detail::GuidText(c.clsid);
        for (const char16_t* k : {key.c_str(), c.progId, c.independentProgId}) {
            if (k && FAILED(RegStoreDeleteTree(OleStr(k))))
                return SELFREG_E_CLASS;
        }
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

}  // namespace automation

// DllGetClassObject and DllCanUnloadNow of a module that serves `clsid`, made by `Class`.
#define AUTOMATION_CLASS_OBJECT_EXPORTS(Class, clsid)                                       \
    AUTOMATION_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) { \
        return ::automation::GetClassObject<Class>(clsid, rclsid, riid, ppv);               \
    }                                                                                       \
    AUTOMATION_EXPORT HRESULT DllCanUnloadNow() {                                           \
        return ::automation::CanUnloadNow();                                                \
    }

// The four exports of a module that serves the ServerClass `serverClass`, made by `Class`.
#define AUTOMATION_SERVER_EXPORTS(Class, serverClass)                                           \
    AUTOMATION_CLASS_OBJECT_EXPORTS(Class, (serverClass).clsid)                                 \
    AUTOMATION_EXPORT HRESULT DllRegisterServer() {                                             \
        return ::automation::RegisterServer(serverClass,                                        \
                                            reinterpret_cast<const void*>(&DllRegisterServer)); \
    }                                                                                           \
    AUTOMATION_EXPORT HRESULT DllUnregisterServer() {                                           \
        return ::automation::UnregisterServer(serverClass);                                     \
    }
