// The task allocator: one heap shared by every module, so that a string allocated by a server
// can be freed by its client.
#include <cstdlib>

#include "automation/api.h"

extern "C" {

AUTOMATION_API void* CoTaskMemAlloc(std::size_t cb) {
    // A zero-byte request still yields a distinct block, so the caller can tell it from failure.
    return std::malloc(cb == 0 ? 1 : cb);
}

AUTOMATION_API void CoTaskMemFree(void* pv) {
    std::free(pv);
}

}  // extern "C"
