// Widths of UTF-8 text in terminal columns.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corvane::cli {

// Columns that `text` takes on a terminal: wcwidth of each character (2 for East Asian wide
// characters, 0 for combining marks), at least 0 each. Text that is all ASCII is counted
// without asking the C library.
std::size_t DisplayWidth(std::string_view text);

// The longest start of `text` that takes at most `columns` columns, ending on a whole
// character (a wide character that would straddle the limit is left out).
std::string_view CutToWidth(std::string_view text, std::size_t columns);

}  // namespace corvane::cli
