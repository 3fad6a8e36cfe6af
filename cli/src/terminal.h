// The width of the terminal that standard output goes to.
#pragma once

#include <cstddef>
#include <optional>

namespace corvane::cli {

// Columns to cut the text table to: none when `fd` is not a terminal (a pipe or a file gets
// every character); else $COLUMNS when it holds a positive number (as ps takes it), else the
// terminal's own width (TIOCGWINSZ), else none.
std::optional<std::size_t> TerminalWidth(int fd);

}  // namespace corvane::cli
