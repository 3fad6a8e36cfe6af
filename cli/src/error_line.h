// corvane's line for a failed call: its name, then the failure as the client library writes it.
#pragma once

#include <string>

#include "failure.h"

namespace corvane::cli {

// "corvane: error <decimal> (0x<hex>) in <source>: <description>"
inline std::string ErrorLine(const client::Failure& failure) {
    return "corvane: " + client::FailureText(failure);
}

}  // namespace corvane::cli
