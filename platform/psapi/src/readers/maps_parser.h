// /proc/PID/maps, one line per mapping.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace psapi {

// One mapping, as a line of maps or a PROCMAP_QUERY answer gives it.
struct Mapping {
    std::uint64_t start = 0;   // first address
    std::uint64_t end = 0;     // one past the last address
    std::uint64_t offset = 0;  // file offset of `start`, bytes
    std::uint32_t dev_major = 0;
    std::uint32_t dev_minor = 0;
    std::uint64_t inode = 0;  // 0 for anonymous and special mappings ([heap], [vdso], ...)
    bool executable = false;
    // As the source shows it: in maps text a newline of a path reads "\012" (see
    // DecodeMapsName); a view into the source's buffer.
    std::string_view name;
};

// Parses one line (without its newline): "start-end perms offset major:minor inode   name".
// Nothing when a field is missing or malformed, or start > end.
std::optional<Mapping> ParseMapsLine(std::string_view line);

// The kernel writes a newline of a path as the octal escape "\012" and no other escape;
// this undoes it into `out` (replaced).
void DecodeMapsName(std::string_view raw, std::string& out);

// Calls `sink(const Mapping&)` for each well-formed line of a whole maps text, in order;
// malformed lines (a truncated last line, say) are passed over.
template <typename Sink>
void ForEachMapsLine(std::string_view text, Sink&& sink) {
    while (!text.empty()) {
        const std::size_t eol = text.find('\n');
        const std::string_view line = text.substr(0, eol);
        text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
        if (const auto mapping = ParseMapsLine(line)) {
            sink(*mapping);
        }
    }
}

}  // namespace psapi
