// Kernel drivers: the load addresses, names and paths.
#include <cerrno>
#include <cstdint>
#include <new>

#include "core.h"
#include "last_error.h"
#include "state.h"
#include "text_copy.h"

namespace psapi::core {

namespace {

// The driver at a load address in the latest snapshot, taking a fresh one when the address is
// not in it; null with the last error set when there is none. Address 0 (hidden from the
// caller) names no driver: several read 0.
const DriverRecord* FindDriver(State& state, LPVOID address) {
    const auto value = reinterpret_cast<std::uintptr_t>(address);
    if (value == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        for (const DriverRecord& d : state.last_drivers) {
            if (d.address == value) {
                return &d;
            }
        }
        if (attempt == 0) {
            errno = 0;
            auto fresh = state.drivers.Read();
            if (!fresh) {
                SetLastError(ErrorFromErrno(errno, ERROR_INVALID_PARAMETER));
                return nullptr;
            }
            state.last_drivers = std::move(*fresh);
        }
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
}

DWORD CopyDriverText(LPVOID address, char* buffer, DWORD size, bool name) {
    if (buffer == nullptr || size == 0) {
        return Fail<DWORD>(ERROR_INVALID_PARAMETER);
    }
    Locked state;
    const DriverRecord* driver = FindDriver(*state, address);
    if (driver == nullptr) {
        return 0;
    }
    return CopyText(name ? driver->name : driver->path, buffer, size);
}

}  // namespace

BOOL EnumDeviceDrivers(LPVOID* out, DWORD cb, DWORD* needed) try {
    if (needed == nullptr || (out == nullptr && cb != 0)) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    Locked state;
    errno = 0;
    auto drivers = state->drivers.Read();
    if (!drivers) {
        return Fail(ErrorFromErrno(errno, ERROR_ACCESS_DENIED));
    }
    state->last_drivers = std::move(*drivers);
    const auto& list = state->last_drivers;
    const std::size_t room = cb / sizeof(LPVOID);
    for (std::size_t i = 0; i < list.size() && i < room; ++i) {
        out[i] = reinterpret_cast<LPVOID>(static_cast<std::uintptr_t>(list[i].address));
    }
    *needed = static_cast<DWORD>(list.size() * sizeof(LPVOID));
    return 1;
} catch (const std::bad_alloc&) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
}

DWORD GetDeviceDriverBaseNameA(LPVOID address, char* buffer, DWORD size) try {
    return CopyDriverText(address, buffer, size, true);
} catch (const std::bad_alloc&) {
    return Fail<DWORD>(ERROR_NOT_ENOUGH_MEMORY);
}

DWORD GetDeviceDriverFileNameA(LPVOID address, char* buffer, DWORD size) try {
    return CopyDriverText(address, buffer, size, false);
} catch (const std::bad_alloc&) {
    return Fail<DWORD>(ERROR_NOT_ENOUGH_MEMORY);
}

}  // namespace psapi::core
