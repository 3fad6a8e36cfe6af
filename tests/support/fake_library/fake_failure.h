// How the fake objects fail: as the library does, an HRESULT and the thread's error info at the
// vtable, DISP_E_EXCEPTION and EXCEPINFO through Invoke.
#pragma once

#include <automation/automation.h>

#include <string>

namespace corvane::testing {

struct FakeError {
    HRESULT number = S_OK;
    std::u16string source;
    std::u16string description;
};

// Sets the error as the thread's error info, for the interface `iid`, and returns its number.
HRESULT RaiseFake(const FakeError& error, REFIID iid);

// Invoke's side of a member's result: a failure and its error info become DISP_E_EXCEPTION and
// EXCEPINFO (when the caller passed one).
HRESULT AsException(HRESULT hr, EXCEPINFO* info);

}  // namespace corvane::testing
