// Feeds bytes to the parsers of /proc/PID/stat and /proc/stat.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "stat_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto stat = psapi::ParseStat(text)) {
        // The name is a view inside the input.
        if (stat->comm.data() < text.data() ||
            stat->comm.data() + stat->comm.size() > text.data() + text.size()) {
            __builtin_trap();
        }
    }
    psapi::ParseBootTime(text);
    return 0;
}
