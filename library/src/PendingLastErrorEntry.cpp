// GetLastError of kernel32.so until the entry binding binds it with the other entries: the
// definition there replaces this weak one. By the time a producer asks for the last error, an
// entry of kernel32.so has been bound, so the module is found among the loaded ones.
#include <dlfcn.h>

#include <atomic>

#include "EntryBinding.h"
#include "basErrorHandling.h"

namespace corvane::entries {

__attribute__((weak)) PFN_GetLastError GetLastError() {
    static std::atomic<void*> slot{nullptr};
    if (void* address = slot.load(std::memory_order_acquire))
        return reinterpret_cast<PFN_GetLastError>(address);
    Dl_info info{};
    void* address = nullptr;
    if (dladdr(reinterpret_cast<void*>(OpenProcess()), &info) != 0 && info.dli_fname) {
        // Holds no reference of its own: kernel32.so stays loaded as long as OpenProcess's.
        if (void* module = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_LOCAL)) {
            address = dlsym(module, "GetLastError");
            dlclose(module);
        }
    }
    if (!address)
        RaisePlatformError(kErrEntryPoint, u"Can't find DLL entry point GetLastError in kernel32.so");
    slot.store(address, std::memory_order_release);
    return reinterpret_cast<PFN_GetLastError>(address);
}

}  // namespace corvane::entries
