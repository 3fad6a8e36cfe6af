// Names in a type library are UTF-8 in the blob and 16-bit text at the interfaces; they are
// matched the way dispatch matches them, ignoring the case of ASCII letters.
#pragma once

#include <string_view>

namespace automation::typelib {

// Compares 16-bit text with UTF-8 text, ignoring the case of ASCII letters.
bool EqualsIgnoreCase(std::u16string_view a, std::string_view b);

}  // namespace automation::typelib
