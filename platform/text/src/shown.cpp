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

// The escape of a code point that is not shown as it is, written into `escape`; null for one
// that is.
const char* EscapeOf(char32_t c, bool doubleBackslash, char (&escape)[8]) {
    if (c == '\\')
        return doubleBackslash ? "\\\\" : nullptr;
    if (!Hidden(c))
        return nullptr;
    if (c == '\n')
        return "\\n";
    if (c == '\t')
        return "\\t";
    if (c == '\r')
        return "\\r";
    std::snprintf(escape, sizeof escape, c <= 0xFF ? "\\x%02X" : "\\u%04X",
                  static_cast<unsigned>(c));
    return escape;
}

// The one routine for both encodings: `decode` reads a code point from the start of the text
// (automation::DecodeUtf8 or DecodeUtf16), `append` writes one into the result. What is shown
// as it is goes over in runs of the text's own code units: a table of thousands of plain names
// is copied, not rebuilt a character at a time.
template <class Char, class Decode, class Append>
std::basic_string<Char> ShownText(std::basic_string_view<Char> text, Style style, Decode decode,
                                  Append append) {
    std::basic_string<Char> out;
    out.reserve(text.size());
    bool rightToLeft = false;
    std::size_t plain = 0;  // where the run of units shown as they are began
    for (std::size_t at = 0; at < text.size();) {
        // Printable ASCII, most of every table, is neither decoded nor looked up.
        const auto unit = static_cast<char32_t>(text[at]);
        if (unit >= 0x20 && unit < 0x7F && unit != '\\') {
            ++at;
            continue;
        }
        const automation::DecodedChar c = decode(text.substr(at));
        char escape[8];
        const char* shown =
            c.valid ? EscapeOf(c.codePoint, style.doubleBackslash, escape) : nullptr;
        if (c.valid && !shown) {
            // An escaped character is no letter: U+061C ARABIC LETTER MARK lies among them.
            rightToLeft = rightToLeft || RightToLeft(c.codePoint);
            at += c.length;
            continue;
        }
        out.append(text.substr(plain, at - plain));
        if (shown) {
            for (const char* e = shown; *e; ++e)
                out += static_cast<Char>(*e);
        } else {
            append(out, automation::kReplacementCharacter);  // ill-formed
        }
        at += c.length;
        plain = at;
    }
    out.append(text.substr(plain));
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

std::string ShownUtf8(std::string_view text, Style style) {
    return ShownText(
        text, style, [](std::string_view t) { return automation::DecodeUtf8(t); },
        [](std::string& out, char32_t c) { automation::AppendUtf8(out, c); });
}

std::u16string ShownUtf16(std::u16string_view text, Style style) {
    return ShownText(
        text, style, [](std::u16string_view t) { return automation::DecodeUtf16(t); },
        [](std::u16string& out, char32_t c) { automation::AppendUtf16(out, c); });
}

}  // namespace

std::string Shown(std::string_view utf8, Isolation isolation) {
    return ShownUtf8(utf8, Style{true, isolation});
}

std::u16string Shown(std::u16string_view utf16, Isolation isolation) {
    return ShownUtf16(utf16, Style{true, isolation});
}

std::string ShownInMessage(std::string_view utf8) {
    return ShownUtf8(utf8, Style{false, Isolation::None});
}

std::u16string ShownInMessage(std::u16string_view utf16) {
    return ShownUtf16(utf16, Style{false, Isolation::None});
}

}  // namespace text
