#include "EntryBinding.h"

#include <automation/com_ptr.h>
#include <automation/holders.h>

#include <atomic>
#include <string>

#include "EntryDirectory.h"
#include "Text.h"
#include "basErrorHandling.h"

namespace corvane::entries {

namespace {

// The runtime's description of the failure it just reported, or nothing.
std::u16string RuntimeDescription() {
    automation::ComPtr<IErrorInfo> info;
    automation::Bstr description;
    if (GetErrorInfo(0, info.put()) != S_OK || !info ||
        FAILED(info->GetDescription(description.put())))
        return {};
    return std::u16string(description.view());
}

// Raises what a failed load of the module `fileName` means to the library: a missing module
// is the platform's "File not found", running out of descriptors "Too many files", of memory
// "Out of memory", and any other refusal (a module that another user could change, one cut
// short) "Error in loading DLL" with the runtime's reason.
[[noreturn]] void RaiseLoadFailure(HRESULT hr, const char* fileName) {
    const std::u16string why = RuntimeDescription();
    if (hr == CO_E_DLLNOTFOUND)
        RaisePlatformError(kErrFileNotFound,
                           PlatformErrorText(kErrFileNotFound) + u": " + Utf8ToUtf16(fileName));
    if (hr == HRESULT_FROM_WIN32(ERROR_TOO_MANY_OPEN_FILES))
        RaiseTooManyFiles();
    if (hr == E_OUTOFMEMORY)
        RaiseOutOfMemory();
    RaisePlatformError(kErrDllLoad, PlatformErrorText(kErrDllLoad) + u": " + Utf8ToUtf16(fileName) +
                                        (why.empty() ? u"" : u": " + why));
}

// One process-status module, loaded on first use through the runtime's checked loader (by
// name from its platform folder, or from a test build's fixed folder) and kept until this
// library is unloaded. Objects of different apartments may bind at once: the slot is an
// atomic, and a loser of the race gives its own module back.
class BoundModule {
  public:
    explicit constexpr BoundModule(const char* fileName) : fileName_(fileName) {}
    BoundModule(const BoundModule&) = delete;
    BoundModule& operator=(const BoundModule&) = delete;
    ~BoundModule() {
        if (AutomationModule* h = handle_.exchange(nullptr))
            AutomationFreeModule(h);
    }

    const char* fileName() const { return fileName_; }

    AutomationModule* handle() {
        if (AutomationModule* h = handle_.load(std::memory_order_acquire))
            return h;
        const std::string folder = EntryDirectory();
        const std::string name = folder.empty() ? fileName_ : folder + "/" + fileName_;
        AutomationModule* loaded = nullptr;
        if (const HRESULT hr = AutomationLoadModule(name.c_str(), &loaded); FAILED(hr))
            RaiseLoadFailure(hr, fileName_);
        AutomationModule* expected = nullptr;
        if (!handle_.compare_exchange_strong(expected, loaded, std::memory_order_acq_rel)) {
            AutomationFreeModule(loaded);
            return expected;
        }
        return loaded;
    }

  private:
    const char* fileName_;
    std::atomic<AutomationModule*> handle_{nullptr};
};

BoundModule gPsapi("psapi.so");
BoundModule gKernel32("kernel32.so");

void* Lookup(BoundModule& module, const char* entry) {
    void* address = AutomationGetEntry(module.handle(), entry);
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
CORVANE_BOUND_ENTRY(gKernel32, GetLastError)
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
