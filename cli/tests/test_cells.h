// Cell values for the tables of the client's tests.
#pragma once

#include <cstdint>
#include <string>

#include "table.h"

namespace corvane::cli::testing {

inline Cell S(const char* text) {
    return Cell{std::string(text)};
}
inline Cell N(std::int64_t n) {
    return Cell{n};
}

}  // namespace corvane::cli::testing
