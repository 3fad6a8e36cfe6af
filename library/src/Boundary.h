// Where a library error record becomes what an automation client receives: the call's HRESULT
// and the thread's error info (the interface's IID, the source and the description). No
// exception leaves an interface method, and no object serves a thread outside its apartment.
#pragma once

#include <automation/apartment.h>
#include <automation/automation.h>

#include <string_view>
#include <type_traits>
#include <utility>

#include "basErrorHandling.h"

namespace corvane {

// Sets the error info for the record and returns its number as the call's failure result.
HRESULT ReportFailure(const LibraryError& error, REFIID iid) noexcept;

// S_OK for a caller in the object's apartment; for any other thread RPC_E_WRONG_THREAD,
// reported like every failure, with `source` (the object's class) as its source.
HRESULT CheckApartment(const automation::Apartment& apartment, REFIID iid,
                       std::u16string_view source) noexcept;

// Runs body and answers S_OK (or what body returns, when it returns an HRESULT), or the
// failure that it raised.
template <class Body>
HRESULT AtBoundary(REFIID iid, Body&& body) noexcept {
    try {
        if constexpr (std::is_same_v<decltype(body()), HRESULT>) {
            return body();
        } else {
            body();
            return S_OK;
        }
    } catch (...) {
        try {
            return ReportFailure(CurrentError(), iid);
        } catch (...) {
            return E_OUTOFMEMORY;  // not even the record could be copied
        }
    }
}

// An interface method of an object that belongs to `apartment`: refuses a caller of another
// thread before anything else, then runs body as above.
template <class Body>
HRESULT AtBoundary(const automation::Apartment& apartment, REFIID iid, std::u16string_view source,
                   Body&& body) noexcept {
    if (HRESULT hr = CheckApartment(apartment, iid, source); FAILED(hr))
        return hr;
    return AtBoundary(iid, std::forward<Body>(body));
}

}  // namespace corvane
