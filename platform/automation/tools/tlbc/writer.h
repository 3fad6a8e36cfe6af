// Serializes a type library description into the binary format of format.h. Used at build time
// by tlbc; the runtime only reads.
#pragma once

#include <cstdint>
#include <vector>

#include "model.h"

namespace automation::typelib {

// The description must already be consistent (tlbc checks it); throws std::length_error when
// it does not fit the format's 32-bit sizes.
std::vector<std::uint8_t> WriteTypeLib(const Library& library);

}  // namespace automation::typelib
