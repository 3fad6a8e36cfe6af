#include "modules_dep_parser.h"

namespace psapi {

std::string NormalizedModuleName(std::string_view name) {
    std::string out(name);
    for (char& c : out) {
        if (c == '-') {
            c = '_';
        }
    }
    return out;
}

std::string ModuleNameOfFile(std::string_view file) {
    const std::size_t slash = file.rfind('/');
    std::string_view base = slash == std::string_view::npos ? file : file.substr(slash + 1);
    for (std::string_view suffix : {".gz", ".xz", ".zst", ".bz2", ".lz4"}) {
        if (base.size() > suffix.size() && base.substr(base.size() - suffix.size()) == suffix) {
            base.remove_suffix(suffix.size());
            break;
        }
    }
    if (base.size() <= 3 || base.substr(base.size() - 3) != ".ko") {
        return {};
    }
    base.remove_suffix(3);
    return NormalizedModuleName(base);
}

std::unordered_map<std::string, std::string> ParseModulesDep(std::string_view text) {
    std::unordered_map<std::string, std::string> files;
    while (!text.empty()) {
        const std::size_t eol = text.find('\n');
        const std::string_view line = text.substr(0, eol);
        text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0) {
            continue;
        }
        const std::string_view file = line.substr(0, colon);
        std::string name = ModuleNameOfFile(file);
        if (!name.empty()) {
            files.emplace(std::move(name), std::string(file));
        }
    }
    return files;
}

}  // namespace psapi
