#include "RegistrationStore.h"

namespace corvane::registration {

HRESULT LoadOwnTypeLib(const std::u16string& path, ITypeLib** library) {
    return LoadTypeLib(path.c_str(), library);
}

HRESULT RegisterLibrary(ITypeLib* library, const std::u16string& path) {
    return RegisterTypeLib(library, path.c_str(), nullptr);
}

HRESULT UnregisterLibrary(const TLIBATTR& a) {
    const HRESULT hr = UnRegisterTypeLib(a.guid, a.wMajorVerNum, a.wMinorVerNum, a.lcid, a.syskind);
    return hr == TYPE_E_LIBNOTREGISTERED || hr == REGDB_E_KEYMISSING ? S_OK : hr;
}

HRESULT SetValue(const std::u16string& key, const char16_t* name, const std::u16string& data) {
    return RegStoreSetValue(key.c_str(), name, data.c_str());
}

HRESULT DeleteTree(const std::u16string& key) {
    return RegStoreDeleteTree(key.c_str());
}

// The store has one view: nothing else holds the key.
HRESULT DeleteSharedTree(const std::u16string& key, const std::u16string&) {
    return DeleteTree(key);
}

}  // namespace corvane::registration
