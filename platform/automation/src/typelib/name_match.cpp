/*
 * Compares 16-bit text with UTF-8 names, folding only a to z, so other letters must match exactly.
 * A pure ASCII name is compared in place; any other is converted first.
 */
#include "name_match.h"

#include <string>

#include "automation/utf.h"

namespace automation::typelib {
namespace {

char16_t FoldAscii(char16_t c) {
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
}

}  // namespace

bool EqualsIgnoreCase(std::u16string_view a, std::string_view b) {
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
    // Lengths can be compared only after the conversion: é is two bytes in UTF-8 but one 16-bit
    // unit.
    if (wide.size() != a.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (FoldAscii(a[i]) != FoldAscii(wide[i]))
            return false;
    return true;
}

}  // namespace automation::typelib
