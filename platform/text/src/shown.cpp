#include "text/shown.h"

#include <automation/utf.h>

#include <cstdio>

namespace text {
namespace {

constexpr char32_t kFirstStrongIsolate = 0x2068;
constexpr char32_t kPopDirectionalIsolate = 0x2069;

// Characters that could make a text read as something else: controls (C0, DEL, C1), the
// bidirectional controls that reorder what follows them on screen, and the line and paragraph
// separators that some terminals and text layouts break a line at.
bool Hidden(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
           c == 0x2028 || c == 0x2029 || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

// The blocks whose letters are right-to-left (bidirectional class R or AL, unassigned code
// points included, as Unicode assigns their default class): Hebrew to Arabic Extended-A, the
// Hebrew and Arabic presentation forms, and the right-to-left ranges of the supplementary
// planes. Combining marks and digits of those blocks count too: isolating a text that needed
// no isolate changes nothing that is shown.
bool RightToLeft(char32_t c) {
    return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) ||
           (c >= 0xFE70 && c <= 0xFEFF) || (c >= 0x10800 && c <= 0x10FFF) ||
           (c >= 0x1E800 && c <= 0x1EFFF);
}

// How a text is shown: as data or inside a message.
struct Style {
    bool doubleBackslash;
    Isolation isolation;
};

// One code point as shown, passed to `put` a code point at a time.
template <class Put>
void ShowOne(char32_t c, bool doubleBackslash, Put&& put) {
    if (c == '\\' && doubleBackslash) {
        put('\\');
        put('\\');
        return;
    }
    if (!Hidden(c)) {
        put(c);
        return;
    }
    const char* named = c == '\n' ? "\\n" : c == '\t' ? "\\t" : c == '\r' ? "\\r" : nullptr;
    char escape[8];
    if (!named) {
        std::snprintf(escape, sizeof escape, c <= 0xFF ? "\\x%02X" : "\\u%04X",
                      static_cast<unsigned>(c));
        named = escape;
    }
    for (const char* e = named; *e; ++e)
        put(static_cast<char32_t>(*e));
}

// The one routine for both encodings: `decode` reads a code point from the start of the text
// (automation::DecodeUtf8 or DecodeUtf16), `append` writes one into the result.
template <class Char, class Decode, class Append>
std::basic_string<Char> ShownText(std::basic_string_view<Char> text, Style style, Decode decode,
                                  Append append) {
    std::basic_string<Char> out;
    out.reserve(text.size() + 2);
    const auto put = [&](char32_t c) { append(out, c); };
    bool rightToLeft = false;
    for (std::basic_string_view<Char> rest = text; !rest.empty();) {
        const automation::DecodedChar c = decode(rest);
        // An escaped character is no letter: U+061C ARABIC LETTER MARK lies among them.
        rightToLeft = rightToLeft || (RightToLeft(c.codePoint) && !Hidden(c.codePoint));
        ShowOne(c.codePoint, style.doubleBackslash, put);  // an ill-formed start reads as U+FFFD
        rest.remove_prefix(c.length);
    }
    if (style.isolation == Isolation::WhenRightToLeft && rightToLeft) {
        std::basic_string<Char> isolated;
        isolated.reserve(out.size() + 2);
        append(isolated, kFirstStrongIsolate);
        isolated += out;
        append(isolated, kPopDirectionalIsolate);
        return isolated;
    }
    return out;
}

}  // namespace

std::string Shown(std::string_view utf8, Isolation isolation) {
    return ShownText(utf8, Style{true, isolation}, automation::DecodeUtf8, automation::AppendUtf8);
}

std::u16string Shown(std::u16string_view utf16, Isolation isolation) {
    return ShownText(utf16, Style{true, isolation}, automation::DecodeUtf16,
                     automation::AppendUtf16);
}

std::string ShownInMessage(std::string_view utf8) {
    return ShownText(utf8, Style{false, Isolation::None}, automation::DecodeUtf8,
                     automation::AppendUtf8);
}

std::u16string ShownInMessage(std::u16string_view utf16) {
    return ShownText(utf16, Style{false, Isolation::None}, automation::DecodeUtf16,
                     automation::AppendUtf16);
}

}  // namespace text
