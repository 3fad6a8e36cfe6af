// Conversions between UTF-8 and the runtime's 16-bit text (UTF-16).
//
// Header-only and written on the standard library alone, so that the runtime, server modules,
// clients, tools and tests all share one set of rules without linking anything for it:
// - Decoding UTF-8 replaces each maximal ill-formed subsequence (a stray continuation byte, a
//   sequence cut short by the end of the text or by a byte that cannot continue it, an
//   overlong form, an encoded surrogate, a value above U+10FFFF) with one U+FFFD. That is the
//   practice Unicode recommends, and it yields one replacement for a character that a
//   fixed-size buffer cut off.
// - Encoding UTF-16 replaces each lone surrogate with U+FFFD; the strict form refuses such
//   text instead, for callers that must not turn one name into another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace automation {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// One character read from the start of some text: its code point and how many code units it
// took. An ill-formed start reads as U+FFFD with valid false, over the units to skip.
struct DecodedChar {
    char32_t codePoint = kReplacementCharacter;
    std::size_t length = 0;
    bool valid = false;
};

// The character at the start of `text`, which must not be empty. An ill-formed start takes its
// maximal ill-formed subpart: the lead byte and the continuation bytes that could still have
// completed it, at least one byte.
inline DecodedChar DecodeUtf8(std::string_view text) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return {lead, 1, true};
    // The sequence's length and the range of its second byte; the range rules out overlong
    // forms, surrogates and values above U+10FFFF before they are read in full.
    std::size_t length = 0;
    char32_t codePoint = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0F;
        if (lead == 0xE0)
            low = 0xA0;
        if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        return {kReplacementCharacter, 1, false};
    }
    for (std::size_t used = 1; used < length; ++used) {
        if (used >= text.size())
            return {kReplacementCharacter, used, false};
        const unsigned char b = byte(used);
        const bool fits = used == 1 ? (b >= low && b <= high) : (b & 0xC0) == 0x80;
        if (!fits)
            return {kReplacementCharacter, used, false};
        codePoint = (codePoint << 6) | (b & 0x3F);
    }
    return {codePoint, length, true};
}

// The character at the start of `text`, which must not be empty: a surrogate pair, or one
// unit. A lone surrogate reads as U+FFFD with valid false.
inline DecodedChar DecodeUtf16(std::u16string_view text) {
    const char16_t first = text[0];
    if (first < 0xD800 || first > 0xDFFF)
        return {first, 1, true};
    if (first <= 0xDBFF && text.size() > 1 && text[1] >= 0xDC00 && text[1] <= 0xDFFF) {
        const char32_t high = first - 0xD800u, low = text[1] - 0xDC00u;
        return {0x10000 + (high << 10) + low, 2, true};
    }
    return {kReplacementCharacter, 1, false};
}

// Appends a code point (not a surrogate, at most U+10FFFF).
inline void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Appends a code point (not a surrogate, at most U+10FFFF).
inline void AppendUtf16(std::u16string& out, char32_t c) {
    if (c >= 0x10000) {
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (c >> 10));
        out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
        out += static_cast<char16_t>(c);
    }
}

// UTF-8 to UTF-16; never fails (see the rules above).
// How many code units at the start of `text` are ASCII. Names, captions and paths are mostly
// ASCII, so the units are looked at a 64-bit word at a time, then one by one from the first
// word that holds another.
template <class Unit>
std::size_t AsciiPrefixLength(std::basic_string_view<Unit> text) {
    constexpr std::size_t kPerWord = sizeof(std::uint64_t) / sizeof(Unit);
    // In each unit, the bits above the seven of ASCII.
    constexpr std::uint64_t kAbove =
        sizeof(Unit) == 1 ? 0x8080808080808080ull : 0xFF80FF80FF80FF80ull;
    std::size_t ascii = 0;
    for (std::uint64_t word; ascii + kPerWord <= text.size(); ascii += kPerWord) {
        std::memcpy(&word, text.data() + ascii, sizeof word);
        if ((word & kAbove) != 0)
            break;
    }
    while (ascii < text.size() && static_cast<std::uint32_t>(text[ascii]) < 0x80)
        ++ascii;
    return ascii;
}

inline std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    // ASCII, most of what crosses, is one unit for one byte.
    const std::size_t ascii = AsciiPrefixLength(text);
    out.assign(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(ascii));
    text.remove_prefix(ascii);
    while (!text.empty()) {
        const DecodedChar c = DecodeUtf8(text);
        AppendUtf16(out, c.codePoint);
        text.remove_prefix(c.length);
    }
    return out;
}

inline bool IsValidUtf8(std::string_view text) {
    text.remove_prefix(AsciiPrefixLength(text));
    while (!text.empty()) {
        const DecodedChar c = DecodeUtf8(text);
        if (!c.valid)
            return false;
        text.remove_prefix(c.length);
    }
    return true;
}

// UTF-16 to UTF-8, each lone surrogate becoming U+FFFD: any 16-bit text gives valid UTF-8.
inline std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    // ASCII, most of what crosses, is one byte for one unit.
    const std::size_t ascii = AsciiPrefixLength(text);
    out.resize(ascii);
    for (std::size_t i = 0; i < ascii; ++i)
        out[i] = static_cast<char>(text[i]);
    text.remove_prefix(ascii);
    while (!text.empty()) {
        const DecodedChar c = DecodeUtf16(text);
        AppendUtf8(out, c.codePoint);
        text.remove_prefix(c.length);
    }
    return out;
}

// UTF-16 to UTF-8; nullopt when the text holds a lone surrogate.
inline std::optional<std::string> Utf16ToUtf8Strict(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const DecodedChar c = DecodeUtf16(text);
        if (!c.valid)
            return std::nullopt;
        AppendUtf8(out, c.codePoint);
        text.remove_prefix(c.length);
    }
    return out;
}

}  // namespace automation
