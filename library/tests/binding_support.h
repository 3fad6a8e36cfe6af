// Calls Processes on a fresh OLEPerformance and takes the error of the call.
#pragma once

#include "OLEPerformance.h"
#include "TestSupport.h"

namespace corvane_test {

inline CallError CallProcesses(LONG pid, LONG type, bool formatted = false) {
    automation::ComPtr<corvane::OLEPerformance> perf = corvane::OLEPerformance::Create();
    LONG id = pid;
    auto detail = static_cast<DetailType>(type);
    VARIANT_BOOL flag = formatted ? VARIANT_TRUE : VARIANT_FALSE;
    automation::Variant result;
    return TakeError(perf->Processes(&id, &detail, &flag, result.get()));
}

}  // namespace corvane_test
