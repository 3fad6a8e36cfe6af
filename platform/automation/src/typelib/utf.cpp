/*
 * Converts between UTF-8 and UTF-16 and compares names across the two. Decode reads one code point
 * and reports malformed input as length 0, which IsValidUtf8 turns into a refusal and Utf8ToUtf16
 * into a replacement character. EqualsIgnoreCase converts its UTF-8 side only when that holds
 * non-ASCII text. No state is kept between calls.
 */
#include "utf.h"

namespace automation::typelib {
namespace {

// Decodes one code point at s[i]; returns the length, 0 when malformed.
std::size_t Decode(std::string_view s, std::size_t i, char32_t& cp) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    unsigned char c = b(0);
    // Bytes 0x80 to 0xC1 cannot start a sequence: they are continuation bytes or leads of overlong
    // two-byte forms.
    std::size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    // Checked before any continuation byte is read, so a sequence cut off at the end is never read
    // past it.
    if (n == 0 || i + n > s.size())
        return 0;
    cp = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
    for (std::size_t k = 1; k < n; ++k) {
        if ((b(k) & 0xC0) != 0x80)
            return 0;
        // For E2 82 AC, cp goes from 0x2 to 0x82 to 0x20AC.
        cp = (cp << 6) | (b(k) & 0x3F);
    }
    // Smallest code point for each length, which rejects overlong forms: E0 9F BF decodes to
    // 0x7FF, below the 0x800 required of three bytes.
    constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

char16_t FoldAscii(char16_t c) {
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
}

}  // namespace

bool IsValidUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        char32_t cp;
        std::size_t n = Decode(s, i, cp);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

std::u16string Utf8ToUtf16(std::string_view s) {
    std::u16string out;
    // Enough for the whole result, since no sequence yields more 16-bit units than it has bytes.
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        char32_t cp;
        std::size_t n = Decode(s, i, cp);
        if (n == 0) {
            out.push_back(u'\xFFFD');
            // Moves on by one byte only, so decoding can pick up again at the next valid lead
            // byte.
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            // U+1F600 leaves 0xF600, which splits into 0xD83D and 0xDE00.
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += n;
    }
    return out;
}

std::optional<std::string> Utf16ToUtf8(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        char32_t cp = s[i];
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (i + 1 >= s.size() || s[i + 1] < 0xDC00 || s[i + 1] > 0xDFFF)
                return std::nullopt;
            // Reverses that split, and ++i consumes the low half so that the loop does not meet it
            // as an unpaired surrogate.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[++i] - 0xDC00);
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return std::nullopt;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

bool EqualsIgnoreCase(std::u16string_view a, std::string_view b) {
    // Pure ASCII has one byte per unit, so lengths and characters compare directly with no
    // allocation. Other text must be converted before its length means anything: é is two bytes
    // but one unit.
    bool ascii = true;
    for (char c : b)
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) {
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (FoldAscii(a[i]) != FoldAscii(static_cast<char16_t>(b[i])))
                return false;
        return true;
    }
    std::u16string wide = Utf8ToUtf16(b);
    if (wide.size() != a.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (FoldAscii(a[i]) != FoldAscii(wide[i]))
            return false;
    return true;
}

}  // namespace automation::typelib
