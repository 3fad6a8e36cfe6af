// The resource that carries a server module's type library, and loading a module's own library.
//
// A module carries its type library as resource "TYPELIB" 1: the exported data
// automation_resource_TYPELIB_1 (the library's bytes) and automation_resource_TYPELIB_1_size.
// automation_add_typelib(TARGET t IDL f) in CMake compiles f with tlbc and adds them to t.
// LoadTypeLib(path) reads them from the module file without loading or running it.
#pragma once

#include <dlfcn.h>
#include <link.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "automation/api.h"
#include "automation/com_ptr.h"

#define AUTOMATION_TYPELIB_RESOURCE_SYMBOL "automation_resource_TYPELIB_1"

extern "C" {
__attribute__((visibility("default"))) extern const unsigned char automation_resource_TYPELIB_1[];
__attribute__((visibility("default"))) extern const std::size_t automation_resource_TYPELIB_1_size;
}

// Marks a helper whose state must belong to the module that compiles it: each module keeps its
// own cache even when built without hidden visibility.
#define AUTOMATION_MODULE_LOCAL __attribute__((visibility("hidden")))

namespace automation {

namespace typelib_detail {

// Module paths are bytes; they reach LoadTypeLib as 16-bit text. Malformed sequences become
// U+FFFD (and then name no file).
inline std::u16string Utf8ToUtf16(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        auto c = static_cast<unsigned char>(s[i]);
        std::size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
        char32_t cp = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
        bool ok = n != 0 && i + n <= s.size();
        for (std::size_t k = 1; ok && k < n; ++k) {
            auto cc = static_cast<unsigned char>(s[i + k]);
            ok = (cc & 0xC0) == 0x80;
            cp = (cp << 6) | (cc & 0x3F);
        }
        constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
        if (!ok || cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out.push_back(u'\xFFFD');
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += n;
    }
    return out;
}

}  // namespace typelib_detail

// The file of the module (shared library or the program itself) that holds `address`; empty
// when no module does. Modules that the runtime activates are loaded by absolute path.
inline std::string ModuleFileOf(const void* address) {
    Dl_info info{};
    link_map* map = nullptr;
    if (!dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) || !map)
        return {};
    if (!map->l_name || !*map->l_name)
        return "/proc/self/exe";  // the program has no name here
    return map->l_name;
}

// Loads the type library carried by the module that holds `address`.
inline HRESULT LoadModuleTypeLib(const void* address, ITypeLib** pptlib) {
    if (!pptlib)
        return E_INVALIDARG;
    *pptlib = nullptr;
    try {
        std::string file = ModuleFileOf(address);
        if (file.empty())
            return TYPE_E_CANTLOADLIBRARY;
        return LoadTypeLib(typelib_detail::Utf8ToUtf16(file).c_str(), pptlib);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

// The type library of the module that compiles this call, loaded once and kept until the
// module is unloaded.
AUTOMATION_MODULE_LOCAL inline HRESULT ThisModuleTypeLib(ITypeLib** pptlib) {
    if (!pptlib)
        return E_INVALIDARG;
    *pptlib = nullptr;
    static ComPtr<ITypeLib> cached;
    if (!cached) {
        HRESULT hr = LoadModuleTypeLib(&cached, cached.put());
        if (FAILED(hr))
            return hr;
    }
    *pptlib = ComPtr<ITypeLib>(cached).forget();
    return S_OK;
}

}  // namespace automation
