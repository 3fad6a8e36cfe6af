#include <fcntl.h>

#include <cstdint>

#include "core.h"
#include "state.h"

namespace psapi::core {

namespace {

State& TheState() {
    static State state;
    return state;
}

// Handle 12 gives slot 2; null or a value not divisible by 4 gives SIZE_MAX, which fails the
// callers' bounds checks.
std::size_t SlotOf(HANDLE handle) {
    const auto value = reinterpret_cast<std::uintptr_t>(handle);
    return value == 0 || value % 4 != 0 ? SIZE_MAX : value / 4 - 1;
}

}  // namespace

HANDLE HandleTable::Insert(std::unique_ptr<ProcessHandle> process) {
    std::size_t slot = 0;
    // The lowest free slot is reused, so a closed handle's value can return for another process.
    while (slot < slots_.size() && slots_[slot]) {
        ++slot;
    }
    if (slot == slots_.size()) {
        // Keeps 4 * (slot + 1) within 32 bits.
        if (slots_.size() >= UINT32_MAX / 4 - 1) {
            return nullptr;
        }
        slots_.emplace_back();
    }
    slots_[slot] = std::move(process);
    return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(4 * (slot + 1)));
}

ProcessHandle* HandleTable::Find(HANDLE handle) const {
    const std::size_t slot = SlotOf(handle);
    return slot < slots_.size() ? slots_[slot].get() : nullptr;
}

bool HandleTable::Erase(HANDLE handle) {
    const std::size_t slot = SlotOf(handle);
    if (slot >= slots_.size() || !slots_[slot]) {
        return false;
    }
    slots_[slot].reset();
    // Only free slots at the end go; removing one in the middle would renumber live handles.
    while (!slots_.empty() && !slots_.back()) {
        slots_.pop_back();
    }
    return true;
}

std::size_t HandleTable::Count() const {
    std::size_t n = 0;
    for (const auto& slot : slots_) {
        n += slot ? 1 : 0;
    }
    return n;
}

Locked::Locked() : state_(TheState()), lock_(state_.mutex) {}

int ProcRoot(State& state) {
    // A failed open is tried again by the next call.
    if (!state.proc_root) {
        state.proc_root = OpenAt(AT_FDCWD, state.proc_path.c_str(), O_RDONLY | O_DIRECTORY);
        state.proc_root_is_ours = state.proc_root && ProcRootIsOurs(state.proc_root.get());
    }
    return state.proc_root.get();
}

bool UseSourcesForTesting(const std::string& proc_root, const DriverSources& drivers) {
    Locked state;
    state->handles.Clear();
    state->proc_path = proc_root;
    state->proc_root.reset();
    state->boot_time.reset();
    state->listed.clear();
    state->listing_trust = ListingTrust{};
    state->drivers = DriverReader(drivers);
    state->last_drivers.clear();
    return ProcRoot(*state) >= 0;
}

std::size_t OpenHandleCount() {
    Locked state;
    return state->handles.Count();
}

}  // namespace psapi::core
