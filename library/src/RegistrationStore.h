// Where the module's self-registration is written: the runtime's registration store here, the
// registry on the original platform. Keys are relative to the classes root.
#pragma once

#include <automation/automation.h>

#include <string>

namespace corvane::registration {

// Loads the type library of the module file at `path` without registering it.
HRESULT LoadOwnTypeLib(const std::u16string& path, ITypeLib** library);
// Registers `library`, whose file is `path`, with both of its interfaces.
HRESULT RegisterLibrary(ITypeLib* library, const std::u16string& path);
// Removes the registration of the type library that `attributes` name; removing what is not
// there succeeds. The parts that another view of the store still uses stay (on the original
// platform the 32-bit and 64-bit views share the type library's key and its interfaces').
HRESULT UnregisterLibrary(const TLIBATTR& attributes);
// Sets the value `name` (the key's default value when null) of `key`, creating the key.
HRESULT SetValue(const std::u16string& key, const char16_t* name, const std::u16string& data);
// Removes `key` with everything under it; removing what is not there succeeds.
HRESULT DeleteTree(const std::u16string& key);
// The same for a key that every view of the store shares (on the original platform the 32-bit
// and 64-bit views share a programmatic identifier), unless another view still holds `owner`,
// a key of its own: its registration still uses the shared one.
HRESULT DeleteSharedTree(const std::u16string& key, const std::u16string& owner);

}  // namespace corvane::registration
