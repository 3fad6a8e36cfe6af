// Validates a type library blob and reads it into a description. The whole blob is checked
// before anything is used: magic, version, declared size, every table and record range in
// 64-bit arithmetic, every string (bounds, terminator, UTF-8), and every reference between
// records. Pure: no I/O, so tests and the fuzzer feed it bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "automation/types.h"
#include "model.h"

namespace automation::typelib {

// S_OK with `library` filled; TYPE_E_UNSUPFORMAT when the bytes are not this format (or a
// version of it that this runtime does not read); TYPE_E_INVDATAREAD when they are damaged.
// `reason`, when given, receives what was wrong.
HRESULT ReadTypeLib(std::span<const std::uint8_t> blob, Library& library,
                    std::string* reason = nullptr);

// True when the bytes start with the format's magic.
bool HasTypeLibMagic(std::span<const std::uint8_t> bytes);

}  // namespace automation::typelib
