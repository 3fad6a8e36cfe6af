// Registering type libraries in the store: the TypeLib\{libid}\<version> tree and the
// Interface\{iid} keys through which automation clients find a library and its interfaces.
// Only the ITypeLib and ITypeInfo methods are used, so any implementation of them registers.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <set>
#include <vector>

#include "automation/api.h"
#include "automation/com_ptr.h"
#include "automation/holders.h"
#include "automation/utf.h"
#include "guid_key.h"
#include "status.h"
#include "store_file.h"
#include "store_view.h"
#include "text.h"
#include "trusted_open.h"
#include "write_scope.h"

namespace automation::activation {

namespace {

// The proxy/stub classes that serve automation interfaces: the type-library marshaller for
// dual and oleautomation interfaces, the dispatch marshaller for pure dispatch interfaces.
constexpr CLSID kPSDispatch = {0x00020420, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// This build's kind of system, as the last part of the path key.
constexpr SYSKIND kNativeSyskind = sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32;
// Registrations are written under the neutral locale; a request for another locale falls back
// to its primary language and then to the neutral one.
constexpr LCID kRegisteredLcid = 0;

std::optional<std::string> SyskindName(SYSKIND syskind) {
    switch (syskind) {
        case SYS_WIN16:
            return "win16";
        case SYS_WIN32:
            return "win32";
        case SYS_MAC:
            return "mac";
        case SYS_WIN64:
            return "win64";
    }
    return std::nullopt;
}

std::string Hex(unsigned value) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%x", value);
    return buf;
}

// Version numbers in key names and in the interfaces' "Version" values are hexadecimal:
// 11.0 is "b.0".
std::string VersionText(WORD major, WORD minor) {
    return Hex(major) + "." + Hex(minor);
}

std::string LibraryKey(const GUID& libid) {
    return "TypeLib\\" + GuidText(libid);
}
std::string VersionKey(const GUID& libid, WORD major, WORD minor) {
    return LibraryKey(libid) + "\\" + VersionText(major, minor);
}
std::string InterfaceKey(const GUID& iid) {
    return "Interface\\" + GuidText(iid);
}

std::string Utf8(BSTR text) {
    if (!text)
        return {};
    return Utf16ToUtf8Strict(std::u16string_view(text, SysStringLen(text))).value_or("");
}

struct InterfaceEntry {
    GUID iid;
    std::string name;
    CLSID proxyStub;
};

// The interfaces that automation clients reach through the library: dispatch interfaces
// (dual ones included) and interfaces marked dual or oleautomation. Each once.
Status CollectInterfaces(ITypeLib* lib, std::vector<InterfaceEntry>& out) {
    const UINT count = lib->GetTypeInfoCount();
    for (UINT i = 0; i < count; ++i) {
        ComPtr<ITypeInfo> info;
        HRESULT hr = lib->GetTypeInfo(i, info.put());
        if (FAILED(hr) || !info)
            return Status::Fail(FAILED(hr) ? hr : E_UNEXPECTED,
                                "The type library's type " + std::to_string(i) + " cannot be read");
        TYPEATTR* attr = nullptr;
        hr = info->GetTypeAttr(&attr);
        if (FAILED(hr) || !attr)
            return Status::Fail(FAILED(hr) ? hr : E_UNEXPECTED,
                                "The attributes of the type library's type " + std::to_string(i) +
                                    " cannot be read");
        const TYPEKIND kind = attr->typekind;
        const WORD flags = attr->wTypeFlags;
        const GUID iid = attr->guid;
        info->ReleaseTypeAttr(attr);

        const bool automationInterface =
            kind == TKIND_INTERFACE && (flags & (TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION));
        if (kind != TKIND_DISPATCH && !automationInterface)
            continue;
        bool seen = false;
        for (const InterfaceEntry& e : out)
            seen = seen || e.iid == iid;
        if (seen)
            continue;
        Bstr name;
        lib->GetDocumentation(static_cast<INT>(i), name.put(), nullptr, nullptr, nullptr);
        const bool pureDispatch = kind == TKIND_DISPATCH && !(flags & TYPEFLAG_FDUAL);
        out.push_back({iid, Utf8(name.get()), pureDispatch ? kPSDispatch : CLSID_PSOAInterface});
    }
    return Status::Ok();
}

struct LibraryEntry {
    TLIBATTR attr;
    std::string helpString;
};

Status ReadLibrary(ITypeLib* lib, LibraryEntry& out) {
    TLIBATTR* attr = nullptr;
    HRESULT hr = lib->GetLibAttr(&attr);
    if (FAILED(hr) || !attr)
        return Status::Fail(FAILED(hr) ? hr : E_UNEXPECTED,
                            "The type library's attributes cannot be read");
    out.attr = *attr;
    lib->ReleaseTLibAttr(attr);
    Bstr name, doc;
    lib->GetDocumentation(-1, name.put(), doc.put(), nullptr, nullptr);
    out.helpString = doc.view().empty() ? Utf8(name.get()) : Utf8(doc.get());
    return Status::Ok();
}

// The interface key belongs to this library and version (and not to another that registered
// the same interface later).
bool InterfaceBelongsTo(const Store& store, const GUID& iid, const GUID& libid,
                        const std::string& version) {
    const std::string key = InterfaceKey(iid) + "\\TypeLib";
    const std::string* owner = store.GetValue(key, "");
    const std::string* ownerVersion = store.GetValue(key, "Version");
    auto ownerId = owner ? ParseGuidText(*owner) : std::nullopt;
    return ownerId && *ownerId == libid && ownerVersion && FoldCase(*ownerVersion) == version;
}

// The path registered for a version under the locale asked for, its primary language or the
// neutral locale; null when there is none.
const std::string* RegisteredPath(const Store& store, const std::string& versionKey, LCID lcid,
                                  const std::string& syskind) {
    for (LCID candidate : {lcid, lcid & 0x3FFu, LCID{0}}) {
        if (const std::string* path =
                store.GetValue(versionKey + "\\" + Hex(candidate) + "\\" + syskind, ""))
            return path;
    }
    return nullptr;
}

std::optional<std::pair<WORD, WORD>> ParseVersion(std::string_view text) {
    const std::size_t dot = text.find('.');
    if (dot == std::string_view::npos)
        return std::nullopt;
    auto part = [](std::string_view digits) -> std::optional<WORD> {
        if (digits.empty() || digits.size() > 4)
            return std::nullopt;
        unsigned v = 0;
        for (char c : digits) {
            int d = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
            if (d < 0)
                return std::nullopt;
            v = v * 16 + static_cast<unsigned>(d);
        }
        return static_cast<WORD>(v);
    };
    auto major = part(text.substr(0, dot));
    auto minor = part(text.substr(dot + 1));
    if (!major || !minor)
        return std::nullopt;
    return std::pair{*major, *minor};
}

Status Register(ITypeLib* lib, LPCOLESTR fullPath, LPCOLESTR helpDir) {
    if (!lib)
        return Status::Fail(E_INVALIDARG, "No type library was given");
    if (!fullPath)
        return Status::Fail(E_INVALIDARG, "No path of the type library was given");
    auto path = Utf16ToUtf8Strict(ZeroTerminated(fullPath));
    if (!path || path->empty() || path->front() != '/' || !IsValidText(*path))
        return Status::Fail(E_INVALIDARG, "The path of the type library must be absolute");
    std::string help;
    if (helpDir) {
        auto text = Utf16ToUtf8Strict(ZeroTerminated(helpDir));
        if (!text)
            return Status::Fail(E_INVALIDARG, "The help folder is not valid text");
        help = std::move(*text);
    } else {
        help = path->substr(0, std::max<std::size_t>(path->find_last_of('/'), 1));
    }

    LibraryEntry library;
    if (Status s = ReadLibrary(lib, library); !s.ok())
        return s;
    std::vector<InterfaceEntry> interfaces;
    if (Status s = CollectInterfaces(lib, interfaces); !s.ok())
        return s;

    const TLIBATTR& a = library.attr;
    const std::string version = VersionText(a.wMajorVerNum, a.wMinorVerNum);
    const std::string base = VersionKey(a.guid, a.wMajorVerNum, a.wMinorVerNum);
    const std::string libid = GuidText(a.guid);
    return UpdateStore(WriteScope(), [&](Store& store) {
        bool changed = store.SetValue(base, "", library.helpString);
        changed |= store.SetValue(base + "\\FLAGS", "", Hex(a.wLibFlags));
        changed |= store.SetValue(base + "\\HELPDIR", "", help);
        changed |= store.SetValue(
            base + "\\" + Hex(kRegisteredLcid) + "\\" + *SyskindName(kNativeSyskind), "", *path);
        for (const InterfaceEntry& e : interfaces) {
            const std::string key = InterfaceKey(e.iid);
            changed |= store.SetValue(key, "", e.name);
            changed |= store.SetValue(key + "\\ProxyStubClsid32", "", GuidText(e.proxyStub));
            changed |= store.SetValue(key + "\\TypeLib", "", libid);
            changed |= store.SetValue(key + "\\TypeLib", "Version", version);
        }
        return changed;
    });
}

Status Unregister(REFGUID libid, WORD major, WORD minor, LCID lcid, SYSKIND syskind) {
    auto sys = SyskindName(syskind);
    if (!sys)
        return Status::Fail(E_INVALIDARG, "Unknown kind of system " + std::to_string(syskind));
    const std::string version = VersionText(major, minor);
    const std::string base = VersionKey(libid, major, minor);
    const auto notRegistered = [&] {
        return Status::Fail(
            TYPE_E_LIBNOTREGISTERED,
            "The type library " + GuidText(libid) + " version " + version + " is not registered");
    };

    const StoreScope scope = WriteScope();
    Store store;
    if (Status s = ReadStore(scope, store); !s.ok())
        return s;
    const std::string* path = RegisteredPath(store, base, lcid, *sys);
    if (!path)
        return notRegistered();

    // The interfaces the library describes, read from the library itself; when it cannot be
    // loaded any more, the interfaces whose keys name this library and version.
    std::vector<GUID> interfaces;
    ComPtr<ITypeLib> lib;
    const std::u16string path16 = Utf8ToUtf16(*path);
    std::vector<InterfaceEntry> described;
    if (SUCCEEDED(LoadTypeLib(path16.c_str(), lib.put())) && lib &&
        CollectInterfaces(lib.get(), described).ok()) {
        for (const InterfaceEntry& e : described)
            interfaces.push_back(e.iid);
    } else {
        for (const std::string& name : store.SubkeyNames("Interface"))
            if (auto iid = ParseGuidText(name))
                interfaces.push_back(*iid);
    }
    ClearErrorInfo();  // a failed load above is no failure of this call

    bool found = true;
    Status s = UpdateStore(scope, [&](Store& current) {
        const std::string* registered = RegisteredPath(current, base, lcid, *sys);
        if (!registered) {
            found = false;
            return false;
        }
        // The path key of this locale and system; the version goes when no other remains.
        for (LCID candidate : {lcid, lcid & 0x3FFu, LCID{0}}) {
            const std::string key = base + "\\" + Hex(candidate) + "\\" + *sys;
            if (current.GetValue(key, "")) {
                current.DeleteTree(key);
                break;
            }
        }
        std::set<std::string> rest;
        for (const std::string& name : current.SubkeyNames(base))
            rest.insert(FoldCase(name));
        rest.erase("flags");
        rest.erase("helpdir");
        if (!rest.empty())
            return true;
        current.DeleteTree(base);
        for (const GUID& iid : interfaces)
            if (InterfaceBelongsTo(current, iid, libid, version))
                current.DeleteTree(InterfaceKey(iid));
        return true;
    });
    if (!s.ok())
        return s;
    return found ? Status::Ok() : notRegistered();
}

Status LoadRegistered(REFGUID libid, WORD major, WORD minor, LCID lcid, ITypeLib** out) {
    if (!out)
        return Status::Fail(E_INVALIDARG, "No place for the type library was given");
    *out = nullptr;
    StoreView view;
    if (Status s = ReadStoreView(view); !s.ok())
        return s;
    const Store& store = *view.store;

    // The exact version, else the highest later minor version of the same major version.
    std::optional<std::string> exact, later;
    WORD laterMinor = 0;
    for (const std::string& name : store.SubkeyNames(LibraryKey(libid))) {
        auto v = ParseVersion(name);
        if (!v || v->first != major || v->second < minor)
            continue;
        if (v->second == minor) {
            exact = name;
            break;
        }
        if (!later || v->second > laterMinor) {
            later = name;
            laterMinor = v->second;
        }
    }
    const std::optional<std::string>& chosen = exact ? exact : later;
    const std::string wanted =
        "The type library " + GuidText(libid) + " version " + VersionText(major, minor);
    if (!chosen)
        return Status::Fail(TYPE_E_LIBNOTREGISTERED, wanted + " is not registered");
    const std::string* path = RegisteredPath(store, LibraryKey(libid) + "\\" + *chosen, lcid,
                                             *SyskindName(kNativeSyskind));
    if (!path)
        return Status::Fail(TYPE_E_LIBNOTREGISTERED,
                            wanted + " is registered without a file for this system");
    loader::TrustedFile file;
    if (Status s = loader::OpenTrusted(*path, "type library", file, TYPE_E_CANTLOADLIBRARY);
        !s.ok())
        return s;
    const std::u16string path16 = Utf8ToUtf16(*path);
    return Status{LoadTypeLib(path16.c_str(), out), {}};
}

}  // namespace

}  // namespace automation::activation

using namespace automation::activation;

STDAPI RegisterTypeLib(ITypeLib* ptlib, LPCOLESTR szFullPath, LPCOLESTR szHelpDir) {
    return Guarded([&] { return Report(Register(ptlib, szFullPath, szHelpDir)); });
}

STDAPI UnRegisterTypeLib(REFGUID libID, WORD wVerMajor, WORD wVerMinor, LCID lcid,
                         SYSKIND syskind) {
    return Guarded([&] { return Report(Unregister(libID, wVerMajor, wVerMinor, lcid, syskind)); });
}

STDAPI LoadRegTypeLib(REFGUID rguid, WORD wVerMajor, WORD wVerMinor, LCID lcid, ITypeLib** pptlib) {
    return Guarded(
        [&] { return Report(LoadRegistered(rguid, wVerMajor, wVerMinor, lcid, pptlib)); });
}
