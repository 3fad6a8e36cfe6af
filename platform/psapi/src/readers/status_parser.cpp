#include "status_parser.h"

#include "number_parse.h"

namespace psapi {

namespace {

// "  1234 kB" as bytes; nothing when it is not a number of kB or the bytes overflow.
std::optional<std::uint64_t> ParseKilobytes(std::string_view value) {
    const auto number = ParseUnsigned(NextField(value));
    if (!number || NextField(value) != "kB" || !NextField(value).empty() ||
        *number > UINT64_MAX / 1024) {
        return std::nullopt;
    }
    return *number * 1024;
}

}  // namespace

StatusFields ParseStatus(std::string_view text) {
    StatusFields fields;
    while (!text.empty()) {
        const std::size_t eol = text.find('\n');
        const std::string_view line = text.substr(0, eol);
        text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            continue;
        }
        const std::string_view key = line.substr(0, colon);
        const std::string_view value = line.substr(colon + 1);
        if (key == "Tgid") {
            if (!fields.tgid) {
                std::string_view v = value;
                const auto tgid = ParseUnsigned(NextField(v));
                if (tgid && NextField(v).empty()) {
                    fields.tgid = tgid;
                }
            }
            continue;
        }
        std::optional<std::uint64_t>* target = key == "VmRSS"     ? &fields.vm_rss
                                               : key == "VmHWM"   ? &fields.vm_hwm
                                               : key == "RssAnon" ? &fields.rss_anon
                                               : key == "VmSwap"  ? &fields.vm_swap
                                                                  : nullptr;
        if (target != nullptr && !*target) {
            *target = ParseKilobytes(value);
        }
    }
    return fields;
}

}  // namespace psapi
