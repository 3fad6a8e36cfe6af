// Text crossing from the runtime's 16-bit strings to the terminal's UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace corvane::cli {

// UTF-16 to UTF-8. A lone surrogate becomes U+FFFD, so any BSTR gives valid UTF-8.
std::string ToUtf8(std::u16string_view text);

}  // namespace corvane::cli
