// Feeds bytes to the parser of modules.dep.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "modules_dep_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const auto& [name, file] : psapi::ParseModulesDep(text)) {
        if (name.empty() || name.find('-') != std::string::npos) {
            __builtin_trap();
        }
    }
    return 0;
}
