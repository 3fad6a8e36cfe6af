#include "last_error.h"

#include <cerrno>

namespace psapi::core {

namespace {

// A plain value: no destructor to run at thread exit, so the module still unloads.
thread_local DWORD t_last_error = 0;

}  // namespace

DWORD GetLastError() {
    return t_last_error;
}

void SetLastError(DWORD error) {
    t_last_error = error;
}

DWORD ErrorFromErrno(int error, DWORD otherwise) {
    switch (error) {
        case EMFILE:
        case ENFILE:
            return ERROR_TOO_MANY_OPEN_FILES;
        case ENOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        case EACCES:
        case EPERM:
            return ERROR_ACCESS_DENIED;
        default:
            return otherwise;
    }
}

}  // namespace psapi::core
