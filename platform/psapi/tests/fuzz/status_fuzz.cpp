// Feeds bytes to the parser of /proc/PID/status.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "status_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto fields =
        psapi::ParseStatus(std::string_view(reinterpret_cast<const char*>(data), size));
    // Kilobytes became bytes without overflow.
    if (fields.vm_rss && *fields.vm_rss % 1024 != 0) {
        __builtin_trap();
    }
    return 0;
}
