#include "status_parser.h"

#include <utility>

#include "number_parse.h"

namespace psapi {

namespace {

// "  1234 kB" as bytes; nothing when it is not a number of kB or the bytes overflow.
std::optional<std::uint64_t> ParseKilobytes(std::string_view value) {
    const auto number = ParseUnsigned(NextField(value));
    // The operands run left to right and each NextField call moves value on: first the unit, then
    // the check that nothing follows. The largest number let through is 2^54 - 1, which gives 2^64
    // - 1024 bytes.
    if (!number || NextField(value) != "kB" || !NextField(value).empty() ||
        *number > UINT64_MAX / 1024) {
        return std::nullopt;
    }
    return *number * 1024;
}

}  // namespace

StatusFields ParseStatus(std::string_view text) {
    StatusFields fields;
    // Keys already met: a later line never overrides the first, even a malformed first.
    bool seen_tgid = false, seen_rss = false, seen_hwm = false, seen_anon = false,
         seen_swap = false;
    // The lines after the last of them are not looked at.
    while (!text.empty() && !(seen_tgid && seen_rss && seen_hwm && seen_anon && seen_swap)) {
        const std::size_t eol = text.find('\n');
        const std::string_view line = text.substr(0, eol);
        text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            continue;
        }
        const std::string_view key = line.substr(0, colon);
        std::string_view value = line.substr(colon + 1);
        if (key == "Tgid" && !std::exchange(seen_tgid, true)) {
            const auto tgid = ParseUnsigned(NextField(value));
            if (tgid && NextField(value).empty()) {
                fields.tgid = tgid;
            }
        } else if (key == "VmRSS" && !std::exchange(seen_rss, true)) {
            fields.vm_rss = ParseKilobytes(value);
        } else if (key == "VmHWM" && !std::exchange(seen_hwm, true)) {
            fields.vm_hwm = ParseKilobytes(value);
        } else if (key == "RssAnon" && !std::exchange(seen_anon, true)) {
            fields.rss_anon = ParseKilobytes(value);
        } else if (key == "VmSwap" && !std::exchange(seen_swap, true)) {
            fields.vm_swap = ParseKilobytes(value);
        }
    }
    return fields;
}

}  // namespace psapi
