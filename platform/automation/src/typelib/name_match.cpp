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
    // Its ASCII start is compared as it is: a lookup passes over most names at their first
    // characters or their length, without a conversion.
    std::size_t i = 0;
    for (; i < b.size() && static_cast<unsigned char>(b[i]) < 0x80; ++i) {
        if (i == a.size() || FoldAscii(a[i]) != FoldAscii(static_cast<char16_t>(b[i])))
            return false;
    }
    if (i == b.size())
        return i == a.size();
    std::u16string wide = Utf8ToUtf16(b);
    if (wide.size() != a.size())
        return false;
    for (std::size_t k = 0; k < a.size(); ++k)
        if (FoldAscii(a[k]) != FoldAscii(wide[k]))
            return false;
    return true;
}

}  // namespace automation::typelib
