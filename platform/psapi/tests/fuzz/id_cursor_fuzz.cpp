// Feeds bytes to the parser of the kernel's id cursor.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "id_cursor.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // An id is only ever read from text that ends its line.
    if (psapi::ParseIdCursor(text) && !text.ends_with('\n')) {
        __builtin_trap();
    }
    return 0;
}
