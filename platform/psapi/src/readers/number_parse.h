// Strict decimal and hexadecimal numbers for the parsers: digits only, no sign, no overflow.
#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

namespace psapi {

inline std::optional<std::uint64_t> ParseUnsigned(std::string_view text, int base = 10) {
    if (text.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// The next field of text separated by single or repeated blanks; advances `text` past it.
inline std::string_view NextField(std::string_view& text) {
    std::size_t begin = 0;
    while (begin < text.size() && (text[begin] == ' ' || text[begin] == '\t')) {
        ++begin;
    }
    std::size_t end = begin;
    while (end < text.size() && text[end] != ' ' && text[end] != '\t') {
        ++end;
    }
    const std::string_view field = text.substr(begin, end - begin);
    text.remove_prefix(end);
    return field;
}

}  // namespace psapi
