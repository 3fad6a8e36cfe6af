// Which access rights an entry needs from its handle.
#pragma once

#include "psapi/kernel32.h"

namespace psapi::core {

inline constexpr DWORD kSynchronize = 0x00100000;
// The rights this stand-in can grant; a request for any other right is refused.
inline constexpr DWORD kGrantableAccess =
    PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | PROCESS_QUERY_LIMITED_INFORMATION | kSynchronize;

// Times need a query right.
inline bool MayQuery(DWORD access) {
    return (access & (PROCESS_QUERY_INFORMATION | PROCESS_QUERY_LIMITED_INFORMATION)) != 0;
}

// Modules and memory counters need a query right and the right to read memory.
inline bool MayReadMemory(DWORD access) {
    return MayQuery(access) && (access & PROCESS_VM_READ) != 0;
}

}  // namespace psapi::core
