// Feeds bytes to the parser of /proc/PID/maps and the module list built from it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "maps_parser.h"
#include "module_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    psapi::ModuleListBuilder builder(true);
    psapi::ForEachMapsLine(text, [&](const psapi::Mapping& m) { builder.Add(m); });
    for (const psapi::ModuleRecord& module : builder.Finish()) {
        // A module never ends before its base.
        if (module.end < module.base || module.base_mapping_end < module.base) {
            __builtin_trap();
        }
    }
    return 0;
}
