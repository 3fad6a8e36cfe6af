// Names that could make a text read as another, and how each is shown: the one table that
// every place showing outside text is tested with (the routine itself, the CLI's text table,
// the viewer's tree and lists).
#pragma once

#include <ostream>

namespace text::testing {

struct HostileName {
    const char* name;   // UTF-8 as the system gives it, not always well-formed
    const char* shown;  // UTF-8, escaped
    bool rightToLeft;   // holds a right-to-left letter: isolated where it stands beside other text
};

inline constexpr HostileName kHostileNames[] = {
    // A literal backslash must not pass for an escape.
    {"a\\nb", "a\\\\nb", false},
    {"\\", "\\\\", false},
    {"C:\\x1B", "C:\\\\x1B", false},
    // Controls: a line broken, a terminal commanded, a bell.
    {"a\nb\tc\rd", "a\\nb\\tc\\rd", false},
    {"\x1B[31mred\x07", "\\x1B[31mred\\x07", false},
    {"\x01\x1F", "\\x01\\x1F", false},
    {"c1\xC2\x85 del\x7F", "c1\\x85 del\\x7F", false},
    // Bidirectional controls that reorder what follows them, and the separators.
    {"evil\xE2\x80\xAEgpj.exe", "evil\\u202Egpj.exe", false},  // U+202E right-to-left override
    {"bidi\xE2\x80\xAE"
     "exe.txt",
     "bidi\\u202Eexe.txt", false},
    {"\xE2\x80\x8E\xE2\x80\x8F", "\\u200E\\u200F", false},
    {"\xD8\x9C", "\\u061C", false},
    {"\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD", "\\u202A\\u202B\\u202C\\u202D", false},
    {"\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9", "\\u2066\\u2067\\u2068\\u2069", false},
    {"line\xE2\x80\xA8para\xE2\x80\xA9", "line\\u2028para\\u2029", false},
    // Neighbours of the escaped ranges stay as they are.
    {"\xE2\x80\x8D\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA\xC2\xA0",
     "\xE2\x80\x8D\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA\xC2\xA0", false},
    {"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80", false},
    // A byte that is not UTF-8 never reaches the screen raw.
    {"x\xFFy\xE2\x80", "x\xEF\xBF\xBDy\xEF\xBF\xBD", false},
    // Right-to-left letters are kept; where a name stands beside other text they are isolated.
    {"\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D.exe", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D.exe", true},
    {"\xD8\xA8\xD8\xB1\xD9\x86\xD8\xA7\xD9\x85\xD8\xAC",
     "\xD8\xA8\xD8\xB1\xD9\x86\xD8\xA7\xD9\x85\xD8\xAC", true},
    {"\xD7\x90 12", "\xD7\x90 12", true},
    {"\xD7\x90\xE2\x80\xAEx\xE2\x81\xA9", "\xD7\x90\\u202Ex\\u2069", true},  // closes nothing
    {"\xF0\x9E\xA4\x80", "\xF0\x9E\xA4\x80", true},                          // U+1E900, Adlam
    {"\xD6\x8F\xE0\xA4\x80", "\xD6\x8F\xE0\xA4\x80", false},  // U+058F, U+0900: beside Hebrew
};

// Names the case in a test's output by its shown form, which prints whatever the name holds.
inline void PrintTo(const HostileName& name, std::ostream* out) {
    *out << name.shown;
}

}  // namespace text::testing
