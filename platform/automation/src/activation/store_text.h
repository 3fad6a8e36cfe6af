// The store's file format, read and written as a whole. A pure function each way, with no I/O,
// so that tests and the fuzzer feed it text directly.
//
//   automation-registry 1
//   key "CLSID\\{F6401E39-976D-477E-B29C-7642295F0726}"
//   value "" "OLEPerformance"
//   key "CLSID\\{F6401E39-976D-477E-B29C-7642295F0726}\\InprocServer32"
//   value "" "/opt/corvane/Corvane.so"
//   value "ThreadingModel" "Apartment"
//   end 2
//
// Every line ends with a newline. Strings are UTF-8 in double quotes; a backslash, a quote and
// control characters are escaped (\\ \" \t \n \r, others \xHH). "end" gives the number of keys,
// so a file cut short is recognised. The reader takes nothing else: an unknown, duplicate,
// malformed or missing line rejects the whole file.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "store.h"

namespace automation::activation {

struct StoreTextError {
    std::size_t line;  // 1-based; the line after the last one when the file ends too early
    std::string reason;
};

// Fills `out` (which must be empty) from `text`, or says why the text is not a store.
std::optional<StoreTextError> ParseStore(std::string_view text, Store& out);
std::string FormatStore(const Store& store);

}  // namespace automation::activation
