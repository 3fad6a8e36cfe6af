// The thread's last error, as every failing entry sets it.
#pragma once

#include "core.h"

namespace psapi::core {

// The code for an errno value: descriptors, memory and permission have their own codes; any
// other value (the process gone, a file missing, a read error) gives `otherwise`.
DWORD ErrorFromErrno(int error, DWORD otherwise);

// Whether a code says that the system ran out of descriptors or memory, rather than anything
// about the process asked for.
inline bool IsResourceError(DWORD error) {
    return error == ERROR_TOO_MANY_OPEN_FILES || error == ERROR_NOT_ENOUGH_MEMORY;
}

// Sets the last error and gives the failure result of an entry (0, FALSE or a null handle).
template <class Result = BOOL>
Result Fail(DWORD error) {
    SetLastError(error);
    return Result{};
}

}  // namespace psapi::core
