// The self-registration in the platform's registry: under the machine's classes root when the
// caller may write it, else under the user's own, as per-user registration works there. A
// 64-bit system keeps a 32-bit and a 64-bit view of each root: the class keys are the view's
// own, while the programmatic identifier and the type library's key are shared, and every
// registration of the type library writes its interfaces' keys into both views. Removing one
// view's registration leaves what the other still uses.
#include "RegistrationStore.h"

#include <automation/olechar.h>

#include <string>

// Exported by oleaut32 since the per-user classes root exists; mingw-w64's header lacks them.
extern "C" HRESULT WINAPI RegisterTypeLibForUser(ITypeLib*, OLECHAR*, OLECHAR*);
extern "C" HRESULT WINAPI UnRegisterTypeLibForUser(REFGUID, WORD, WORD, LCID, SYSKIND);

namespace corvane::registration {

namespace {

constexpr wchar_t kClasses[] = L"Software\\Classes\\";

class RegistryKey {
  public:
    RegistryKey() = default;
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;
    ~RegistryKey() {
        if (key_)
            RegCloseKey(key_);
    }
    HKEY* put() { return &key_; }
    HKEY get() const { return key_; }

  private:
    HKEY key_ = nullptr;
};

// True when this caller may add keys to the machine's classes root.
bool MachineWritable() {
    RegistryKey key;
    return RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Classes", 0, nullptr,
                           REG_OPTION_NON_VOLATILE, KEY_CREATE_SUB_KEY | KEY_SET_VALUE, nullptr,
                           key.put(), nullptr) == ERROR_SUCCESS;
}

std::wstring ClassesPath(const std::u16string& key) {
    return kClasses + std::wstring(automation::OleStr(key.c_str()), key.size());
}

// The other view of a root: a 64-bit caller's 32-bit one, a 32-bit caller's 64-bit one. A
// 32-bit system has no other and ignores the flag, so the caller's own view is read there.
constexpr REGSAM kOtherView = sizeof(void*) == 8 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;

bool KeyExists(HKEY root, const std::wstring& path, REGSAM view = 0) {
    RegistryKey key;
    return RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | view, key.put()) == ERROR_SUCCESS;
}

// The key of the type library version that `a` names (hexadecimal: 11.0 is "b.0").
std::wstring LibraryVersionPath(const TLIBATTR& a) {
    wchar_t guid[39] = {};
    StringFromGUID2(a.guid, guid, 39);
    wchar_t version[16] = {};
    wsprintfW(version, L"\\%x.%x", a.wMajorVerNum, a.wMinorVerNum);
    return kClasses + std::wstring(L"TypeLib\\") + guid + version;
}

// The key of the locale that `a` names, under the version key ("409").
std::wstring LibraryLocalePath(const TLIBATTR& a) {
    wchar_t locale[16] = {};
    wsprintfW(locale, L"\\%lx", static_cast<unsigned long>(a.lcid));
    return LibraryVersionPath(a) + locale;
}

// The key of one kind of system's file under the locale key; empty for the kinds that share
// nothing with another view.
std::wstring LibraryFilePath(const TLIBATTR& a, SYSKIND kind) {
    if (kind != SYS_WIN32 && kind != SYS_WIN64)
        return {};
    return LibraryLocalePath(a) + (kind == SYS_WIN64 ? L"\\win64" : L"\\win32");
}

// True when `root` holds the registration of the type library version that `a` names.
bool LibraryRegisteredIn(HKEY root, const TLIBATTR& a) {
    return KeyExists(root, LibraryVersionPath(a));
}

// True when the same library is registered for the other kind of system (a 32-bit file beside
// a 64-bit one), in either root.
bool OtherKindRegistered(const TLIBATTR& a) {
    const std::wstring other = LibraryFilePath(a, a.syskind == SYS_WIN64 ? SYS_WIN32 : SYS_WIN64);
    return !LibraryFilePath(a, a.syskind).empty() &&
           (KeyExists(HKEY_LOCAL_MACHINE, other) || KeyExists(HKEY_CURRENT_USER, other));
}

bool HasSubkeys(HKEY root, const std::wstring& path) {
    RegistryKey key;
    DWORD subkeys = 0;
    return RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, key.put()) == ERROR_SUCCESS &&
           RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr,
                            nullptr, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
           subkeys > 0;
}

// Only this kind of system's file, and its locale key once no other kind is left under it: the
// version key, its flags and help folder, and the interfaces' keys belong to the other kind's
// registration as much as to this one.
HRESULT RemoveOwnKind(const TLIBATTR& a) {
    HRESULT result = S_OK;
    const std::wstring file = LibraryFilePath(a, a.syskind);
    const std::wstring locale = LibraryLocalePath(a);
    for (const HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        LONG status = RegDeleteKeyW(root, file.c_str());
        if (status == ERROR_SUCCESS && !HasSubkeys(root, locale))
            status = RegDeleteKeyW(root, locale.c_str());
        if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
            result = HRESULT_FROM_WIN32(status);
    }
    return result;
}

}  // namespace

HRESULT LoadOwnTypeLib(const std::u16string& path, ITypeLib** library) {
    return LoadTypeLibEx(automation::OleStr(path.c_str()), REGKIND_NONE, library);
}

HRESULT RegisterLibrary(ITypeLib* library, const std::u16string& path) {
    std::u16string file = path;  // the platform's declaration takes a writable string
    return MachineWritable()
               ? RegisterTypeLib(library, automation::OleStr(file.data()), nullptr)
               : RegisterTypeLibForUser(library, automation::OleStr(file.data()), nullptr);
}

// Only where it is registered: the platform's functions report a missing registration in
// ways of their own. They also remove the interfaces' keys from both views, so they are not
// called while the other kind of system's file is still registered.
HRESULT UnregisterLibrary(const TLIBATTR& a) {
    if (OtherKindRegistered(a))
        return RemoveOwnKind(a);
    HRESULT result = S_OK;
    if (LibraryRegisteredIn(HKEY_LOCAL_MACHINE, a)) {
        const HRESULT hr =
            UnRegisterTypeLib(a.guid, a.wMajorVerNum, a.wMinorVerNum, a.lcid, a.syskind);
        if (FAILED(hr))
            result = hr;
    }
    if (LibraryRegisteredIn(HKEY_CURRENT_USER, a)) {
        const HRESULT hr =
            UnRegisterTypeLibForUser(a.guid, a.wMajorVerNum, a.wMinorVerNum, a.lcid, a.syskind);
        if (FAILED(hr))
            result = hr;
    }
    return result;
}

HRESULT SetValue(const std::u16string& key, const char16_t* name, const std::u16string& data) {
    RegistryKey handle;
    const HKEY root = MachineWritable() ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    LONG status =
        RegCreateKeyExW(root, ClassesPath(key).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_SET_VALUE, nullptr, handle.put(), nullptr);
    if (status == ERROR_SUCCESS) {
        const DWORD bytes = static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t));
        status = RegSetValueExW(handle.get(), automation::OleStr(name), 0, REG_SZ,
                                reinterpret_cast<const BYTE*>(data.c_str()), bytes);
    }
    return HRESULT_FROM_WIN32(status);
}

HRESULT DeleteTree(const std::u16string& key) {
    HRESULT result = S_OK;
    for (const HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        const LONG status = RegDeleteTreeW(root, ClassesPath(key).c_str());
        if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND &&
            !(root == HKEY_LOCAL_MACHINE && status == ERROR_ACCESS_DENIED))
            result = HRESULT_FROM_WIN32(status);
    }
    return result;
}

HRESULT DeleteSharedTree(const std::u16string& key, const std::u16string& owner) {
    const std::wstring held = ClassesPath(owner);
    for (const HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        if (KeyExists(root, held, kOtherView))
            return S_OK;
    }
    return DeleteTree(key);
}

}  // namespace corvane::registration
