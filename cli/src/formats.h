// The three output forms of a table. Each returns the whole text, UTF-8.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "records.h"

namespace corvane::cli {

using namespace corvane::client;

struct TextOptions {
    bool headers = true;               // the captions and the rule below them
    std::optional<std::size_t> width;  // cut each line to this many display columns
};

// Aligned columns under the library's captions, a rule of dashes below the captions, two
// blanks between columns; detail and memory as the library lays them out, one item per line.
// Widths count display columns (a wide character takes two). Columns of numbers are
// right-aligned, others left-aligned. Control characters, bidirectional controls and line or
// paragraph separators in cells are shown escaped (\n, \t, \r, \xNN, \uNNNN) and a backslash
// is doubled, so that a process name can neither break a row, reorder it on screen, pass for
// an escape nor send commands to the terminal. Lines end in a line feed.
std::string FormatText(const Records& records, const TextOptions& options);

struct KeyOptions {
    bool headers = true;    // CSV: the header row
    bool captions = false;  // the library's captions in place of the keys
};

// A header row of the keys, then one record per row; a field holding a comma, a quote, a
// carriage return or a line feed is quoted with its quotes doubled; every record ends in
// CR LF (RFC 4180).
std::string FormatCsv(const Records& records, const KeyOptions& options);

// {"schema":1,"table":NAME,"rows":[{KEY:VALUE,...},...]}: one object per row, keys in the
// table's order, numbers as numbers, text as strings, truth values as true/false and Empty as
// null; a line feed at the end.
std::string FormatJson(const Records& records, const KeyOptions& options);

// The version of the JSON shape and its keys; it changes only when a key changes meaning or
// goes away.
inline constexpr int kJsonSchema = 1;

}  // namespace corvane::cli
