#include "maps_parser.h"

#include "number_parse.h"

namespace psapi {

std::optional<Mapping> ParseMapsLine(std::string_view line) {
    Mapping m;
    std::string_view rest = line;
    const std::string_view range = NextField(rest);
    const std::size_t dash = range.find('-');
    if (dash == std::string_view::npos) {
        return std::nullopt;
    }
    const auto start = ParseUnsigned(range.substr(0, dash), 16);
    const auto end = ParseUnsigned(range.substr(dash + 1), 16);
    if (!start || !end || *start > *end) {
        return std::nullopt;
    }
    m.start = *start;
    m.end = *end;

    const std::string_view perms = NextField(rest);
    if (perms.size() != 4) {
        return std::nullopt;
    }
    m.executable = perms[2] == 'x';

    const auto offset = ParseUnsigned(NextField(rest), 16);
    const std::string_view dev = NextField(rest);
    const std::size_t colon = dev.find(':');
    if (!offset || colon == std::string_view::npos) {
        return std::nullopt;
    }
    const auto major = ParseUnsigned(dev.substr(0, colon), 16);
    const auto minor = ParseUnsigned(dev.substr(colon + 1), 16);
    const auto inode = ParseUnsigned(NextField(rest));
    if (!major || !minor || !inode || *major > UINT32_MAX || *minor > UINT32_MAX) {
        return std::nullopt;
    }
    m.offset = *offset;
    m.dev_major = static_cast<std::uint32_t>(*major);
    m.dev_minor = static_cast<std::uint32_t>(*minor);
    m.inode = *inode;

    // The name starts after the padding; a path begins with '/', so leading blanks are never
    // part of it, while trailing blanks are.
    std::size_t begin = 0;
    while (begin < rest.size() && rest[begin] == ' ') {
        ++begin;
    }
    m.name = rest.substr(begin);
    return m;
}

void DecodeMapsName(std::string_view raw, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\\' && raw.substr(i + 1, 3) == "012") {
            out.push_back('\n');
            i += 3;
        } else {
            out.push_back(raw[i]);
        }
    }
}

}  // namespace psapi
