// Feeds bytes to the parsers of /proc/modules and of the start of /proc/kallsyms.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "modules_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const psapi::LoadedModule& m : psapi::ParseProcModules(text)) {
        if (m.name.empty()) {
            __builtin_trap();
        }
    }
    psapi::ParseKallsymsText(text);
    return 0;
}
