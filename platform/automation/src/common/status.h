// The outcome of a step inside the runtime: a result code and, on failure, the message that
// becomes the caller's error information.
#pragma once

#include <new>
#include <string>
#include <utility>

#include "automation/types.h"

namespace automation::activation {

struct Status {
    HRESULT hr = S_OK;
    std::string message;

    static Status Ok() { return {}; }
    static Status Fail(HRESULT hr, std::string message) { return {hr, std::move(message)}; }
    bool ok() const { return SUCCEEDED(hr); }
};

// Sets the thread's error information (source "automation", the message as description) when
// the status is a failure, and returns its code: the last step of an entry that failed. A
// failure with no message keeps the error information that is already there (set by a server).
HRESULT Report(const Status& status);

// Clears the thread's error information, so that a failure seen afterwards is this call's.
void ClearErrorInfo();
// True when the thread holds error information (left in place).
bool HasErrorInfo();

}  // namespace automation::activation

namespace automation::activation {

// Runs the body of an entry so that no exception leaves it: running out of memory becomes
// E_OUTOFMEMORY, anything else E_UNEXPECTED.
template <class Body>
HRESULT Guarded(Body&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

}  // namespace automation::activation
