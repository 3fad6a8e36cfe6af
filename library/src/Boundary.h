// Where a library error record becomes what an automation client receives: the call's HRESULT
// and the thread's error info (the interface's IID, the source and the description). No
// exception leaves an interface method.
#pragma once

#include <automation/automation.h>

#include "basErrorHandling.h"

namespace corvane {

// Sets the error info for the record and returns its number as the call's failure result.
HRESULT ReportFailure(const LibraryError& error, REFIID iid) noexcept;

// Runs body and answers S_OK, or the failure that it raised.
template <class Body>
HRESULT AtBoundary(REFIID iid, Body&& body) noexcept {
    try {
        body();
        return S_OK;
    } catch (...) {
        try {
            return ReportFailure(CurrentError(), iid);
        } catch (...) {
            return E_OUTOFMEMORY;  // not even the record could be copied
        }
    }
}

}  // namespace corvane
