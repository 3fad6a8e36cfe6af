// Text conversions of the type-library code: names and help strings are UTF-8 in the blob and
// 16-bit text at the interfaces. Names are matched the way dispatch matches them, ignoring the
// case of ASCII letters.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace automation::typelib {

bool IsValidUtf8(std::string_view s);
// The input must be valid UTF-8 (as every string that passed the reader is).
std::u16string Utf8ToUtf16(std::string_view s);
// nullopt for an unpaired surrogate.
std::optional<std::string> Utf16ToUtf8(std::u16string_view s);
// Compares 16-bit text with UTF-8 text, ignoring the case of ASCII letters.
bool EqualsIgnoreCase(std::u16string_view a, std::string_view b);

}  // namespace automation::typelib
