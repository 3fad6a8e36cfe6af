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
#include <mutex>
#include <string>

#include "automation/api.h"
#include "automation/com_ptr.h"
#include "automation/utf.h"

#define AUTOMATION_TYPELIB_RESOURCE_SYMBOL "automation_resource_TYPELIB_1"

extern "C" {
__attribute__((visibility("default"))) extern const unsigned char automation_resource_TYPELIB_1[];
__attribute__((visibility("default"))) extern const std::size_t automation_resource_TYPELIB_1_size;
}

// The same resource under names bound inside the module that carries it (tlbc defines them
// with the resource); null in a module that carries none.
extern "C" {
__attribute__((weak,
               visibility("hidden"))) extern const unsigned char automation_module_TYPELIB_1[];
__attribute__((weak,
               visibility("hidden"))) extern const std::size_t automation_module_TYPELIB_1_size;
}

// Marks a helper whose state must belong to the module that compiles it: each module keeps its
// own cache even when built without hidden visibility.
#define AUTOMATION_MODULE_LOCAL __attribute__((visibility("hidden")))

namespace automation {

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
        // Module paths are bytes; a malformed sequence becomes U+FFFD (and then names no file).
        return LoadTypeLib(Utf8ToUtf16(file).c_str(), pptlib);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

// The type library of the module that compiles this call, loaded once and kept until the
// module is unloaded; threads may ask at once. It is read from the module's own loaded bytes,
// not from its file again: that costs no second read, and a file replaced since the module
// was loaded (a newer version installed) cannot describe code that is not the loaded one. A
// module without the resource reads its file.
AUTOMATION_MODULE_LOCAL inline HRESULT ThisModuleTypeLib(ITypeLib** pptlib) {
    if (!pptlib)
        return E_INVALIDARG;
    *pptlib = nullptr;
    static std::mutex mutex;
    static ComPtr<ITypeLib> cached;
    std::lock_guard lock(mutex);  // a failed load is tried again by the next call
    if (!cached) {
        HRESULT hr =
            automation_module_TYPELIB_1
                ? AutomationLoadTypeLibFromMemory(automation_module_TYPELIB_1,
                                                  automation_module_TYPELIB_1_size, cached.put())
                : LoadModuleTypeLib(&cached, cached.put());
        if (FAILED(hr))
            return hr;
    }
    *pptlib = ComPtr<ITypeLib>(cached).forget();
    return S_OK;
}

}  // namespace automation
