// /proc/modules, the kernel's list of loaded modules, and the head of /proc/kallsyms.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace psapi {

struct LoadedModule {
    std::string_view name;      // column 1, e.g. "ext4"; a view into the text
    std::uint64_t address = 0;  // column 6; 0 when the kernel hides it from the caller
};

// One entry per well-formed line: "name size refcount users state 0xaddress [taints]".
// Malformed lines (a truncated last line, a missing or non-hexadecimal address) are passed over.
std::vector<LoadedModule> ParseProcModules(std::string_view text);

// The address of the kernel's "_text" symbol among the complete lines of the start of
// /proc/kallsyms ("ffffffff81000000 T _text"); nothing when those lines do not hold it. The
// address reads 0 when the kernel hides it from the caller.
std::optional<std::uint64_t> ParseKallsymsText(std::string_view head);

}  // namespace psapi
