#include "modules_parser.h"

#include "number_parse.h"

namespace psapi {

std::vector<LoadedModule> ParseProcModules(std::string_view text) {
    std::vector<LoadedModule> modules;
    while (!text.empty()) {
        const std::size_t eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
        const std::string_view name = NextField(line);
        for (int column = 2; column <= 5; ++column) {
            NextField(line);
        }
        const std::string_view address = NextField(line);
        if (name.empty() || address.size() < 3 || address.substr(0, 2) != "0x") {
            continue;
        }
        const auto value = ParseUnsigned(address.substr(2), 16);
        if (!value) {
            continue;
        }
        modules.push_back({name, *value});
    }
    return modules;
}

std::optional<std::uint64_t> ParseKallsymsText(std::string_view head) {
    // Only complete lines count: a cut last line might end "_tex".
    const std::size_t last = head.rfind('\n');
    head = last == std::string_view::npos ? std::string_view() : head.substr(0, last + 1);
    while (!head.empty()) {
        const std::size_t eol = head.find('\n');
        std::string_view line = head.substr(0, eol);
        head.remove_prefix(eol + 1);
        const std::string_view address = NextField(line);
        const std::string_view type = NextField(line);
        const std::string_view symbol = NextField(line);
        if (symbol == "_text" && (type == "T" || type == "t") && NextField(line).empty()) {
            return ParseUnsigned(address, 16);
        }
    }
    return std::nullopt;
}

}  // namespace psapi
