#include "apartment.h"

#include <atomic>

#include "automation/api.h"
#include "checked_folders.h"

namespace automation::activation {

namespace {

// The platform's code for a second initialisation of a thread with another threading model.
constexpr HRESULT RPC_E_CHANGED_MODE = static_cast<HRESULT>(0x80010106u);
constexpr DWORD COINIT_DISABLE_OLE1DDE = 0x4;
constexpr DWORD COINIT_SPEED_OVER_MEMORY = 0x8;

struct ThreadState {
    unsigned long count = 0;  // CoInitialize calls not yet matched by CoUninitialize
    DWORD model = COINIT_APARTMENTTHREADED;
};

ThreadState& ThisThread() {
    thread_local ThreadState state;
    return state;
}

// Threads that are initialised now: while any is, an activation is under way (the checked loader
// keeps the folders it has checked); when the last one uninitialises, unused modules go.
std::atomic<long> initializedThreads{0};

}  // namespace

bool ThreadInitialized() {
    return ThisThread().count > 0;
}

}  // namespace automation::activation

using namespace automation::activation;

STDAPI CoInitializeEx(PVOID pvReserved, DWORD dwCoInit) {
    constexpr DWORD known =
        COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE | COINIT_SPEED_OVER_MEMORY;
    if (pvReserved || (dwCoInit & ~known))
        return E_INVALIDARG;
    ThreadState& state = ThisThread();
    const DWORD model = dwCoInit & COINIT_APARTMENTTHREADED;
    if (state.count > 0 && state.model != model)
        return RPC_E_CHANGED_MODE;
    if (state.count++ > 0)
        return S_FALSE;
    state.model = model;
    if (initializedThreads.fetch_add(1) == 0)
        automation::loader::BeginActivation();
    return S_OK;
}

STDAPI CoInitialize(PVOID pvReserved) {
    return CoInitializeEx(pvReserved, COINIT_APARTMENTTHREADED);
}

void CoUninitialize() {
    ThreadState& state = ThisThread();
    if (state.count == 0)
        return;  // unbalanced: nothing to undo
    if (--state.count > 0)
        return;
    if (initializedThreads.fetch_sub(1) == 1) {
        CoFreeUnusedLibraries();
        automation::loader::EndActivation();
    }
}
