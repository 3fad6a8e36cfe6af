// The three output forms of a table. Each returns the whole text, UTF-8, ending in a newline.
#pragma once

#include <string>

#include "table.h"

namespace corvane::cli {

// Aligned columns under their captions, a rule of dashes below the captions, two blanks
// between columns. Columns of numbers are right-aligned, others left-aligned. Control
// characters, bidirectional controls and line or paragraph separators in cells are shown
// escaped (\n, \t, \r, \xNN, \uNNNN) and a backslash is doubled, so that a process name can
// neither break a row, reorder it on screen, pass for an escape nor send commands to the
// terminal.
std::string FormatText(const Table& table);

// The captions, then one record per row; a field holding a comma, a quote, a carriage return
// or a line feed is quoted with its quotes doubled (RFC 4180). Records end in a line feed.
std::string FormatCsv(const Table& table);

// {"columns":[{"caption":...,"width":...}],"rows":[[...],...]} with numbers as numbers, text
// as strings, truth values as true/false and Empty as null.
std::string FormatJson(const Table& table);

}  // namespace corvane::cli
