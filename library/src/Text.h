// 8-bit text of the process-status entries (UTF-8, the system code page here) turned into the
// library's 16-bit strings.
#pragma once

#include <automation/utf.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace corvane {

// UTF-8 to UTF-16. Each maximal ill-formed subsequence (a stray continuation byte, a truncated
// sequence, an overlong form, a surrogate, a value above U+10FFFF) becomes one U+FFFD.
using automation::Utf8ToUtf16;

// UTF-8 text of the user's locale (such as a thousands separator), as above.
inline std::u16string FromLocaleText(const char* text) {
    return text ? Utf8ToUtf16(text) : std::u16string();
}

// The text of a fixed-size buffer up to, not including, its first character 0; the whole
// buffer when it holds none.
std::string_view UpToZero(const char* buffer, std::size_t size);

}  // namespace corvane
