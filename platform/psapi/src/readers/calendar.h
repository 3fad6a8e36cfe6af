// The platform's calendar conversion of a FILETIME (100-ns units from 1601-01-01 UTC).
#pragma once

#include <cstdint>
#include <optional>

#include "psapi/kernel32.h"

namespace psapi {

inline std::uint64_t ToUint64(const FILETIME& time) {
    return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

inline FILETIME ToFileTime(std::uint64_t value) {
    return FILETIME{static_cast<DWORD>(value & 0xFFFFFFFFu), static_cast<DWORD>(value >> 32)};
}

// Proleptic Gregorian date and time of day; nothing for values of 2^63 and more, which the
// platform refuses. Day of week: 0 Sunday ... 6 Saturday (1601-01-01 was a Monday).
std::optional<SYSTEMTIME> SystemTimeFromFileTime(std::uint64_t intervals);

}  // namespace psapi
