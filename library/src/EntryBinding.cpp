#include "EntryBinding.h"

#include <dlfcn.h>

#include <atomic>
#include <string>

#include "EntryDirectory.h"
#include "Text.h"
#include "basErrorHandling.h"

namespace corvane::entries {

namespace {

// One process-status module, loaded on first use and kept until this library is unloaded.
// Objects of different apartments may bind at once: the slot is an atomic, and a loser of the
// race gives its own reference back.
class BoundModule {
  public:
    explicit constexpr BoundModule(const char* fileName) : fileName_(fileName) {}
    BoundModule(const BoundModule&) = delete;
    BoundModule& operator=(const BoundModule&) = delete;
    ~BoundModule() {
        if (void* h = handle_.exchange(nullptr))
            dlclose(h);
    }

    const char* fileName() const { return fileName_; }

    void* handle() {
        if (void* h = handle_.load(std::memory_order_acquire))
            return h;
        const std::string path = EntryDirectory() + "/" + fileName_;
        void* loaded = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!loaded) {
            RaisePlatformError(kErrFileNotFound, PlatformErrorText(kErrFileNotFound) + u": " +
                                                     Utf8ToUtf16(fileName_));
        }
        void* expected = nullptr;
        if (!handle_.compare_exchange_strong(expected, loaded, std::memory_order_acq_rel)) {
            dlclose(loaded);
            return expected;
        }
        return loaded;
    }

  private:
    const char* fileName_;
    std::atomic<void*> handle_{nullptr};
};

BoundModule gPsapi("psapi.so");
BoundModule gKernel32("kernel32.so");

void* Lookup(BoundModule& module, const char* entry) {
    void* handle = module.handle();
    dlerror();
    void* address = dlsym(handle, entry);
    if (!address) {
        RaisePlatformError(kErrEntryPoint, u"Can't find DLL entry point " + Utf8ToUtf16(entry) +
                                               u" in " + Utf8ToUtf16(module.fileName()));
    }
    return address;
}

// The entry in its slot, bound on the first call that needs it.
template <class Fn>
Fn Bound(std::atomic<void*>& slot, BoundModule& module, const char* entry) {
    void* address = slot.load(std::memory_order_acquire);
    if (!address) {
        address = Lookup(module, entry);
        slot.store(address, std::memory_order_release);
    }
    return reinterpret_cast<Fn>(address);
}

}  // namespace

#define CORVANE_BOUND_ENTRY(module, name)              \
    PFN_##name name() {                                \
        static std::atomic<void*> slot{nullptr};       \
        return Bound<PFN_##name>(slot, module, #name); \
    }

CORVANE_BOUND_ENTRY(gKernel32, OpenProcess)
CORVANE_BOUND_ENTRY(gKernel32, CloseHandle)
CORVANE_BOUND_ENTRY(gKernel32, GetProcessTimes)
CORVANE_BOUND_ENTRY(gKernel32, FileTimeToSystemTime)
CORVANE_BOUND_ENTRY(gPsapi, EnumProcesses)
CORVANE_BOUND_ENTRY(gPsapi, EnumProcessModules)
CORVANE_BOUND_ENTRY(gPsapi, EnumDeviceDrivers)
CORVANE_BOUND_ENTRY(gPsapi, GetModuleBaseNameA)
CORVANE_BOUND_ENTRY(gPsapi, GetModuleFileNameExA)
CORVANE_BOUND_ENTRY(gPsapi, GetDeviceDriverBaseNameA)
CORVANE_BOUND_ENTRY(gPsapi, GetDeviceDriverFileNameA)
CORVANE_BOUND_ENTRY(gPsapi, GetModuleInformation)
CORVANE_BOUND_ENTRY(gPsapi, GetProcessMemoryInfo)

#undef CORVANE_BOUND_ENTRY

}  // namespace corvane::entries
