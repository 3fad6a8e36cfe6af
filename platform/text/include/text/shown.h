// Text as it is shown to a person: a process or module name, a path, an error's text, an
// argument repeated in an error line. Whatever such a text holds, what is shown can neither
// break a line, reorder what stands beside it on screen nor send commands to a terminal:
// - C0 and C1 controls and DEL show as \n, \t, \r or \xNN; the bidirectional controls (U+061C,
//   U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069) and the line and paragraph separators
//   (U+2028, U+2029) as \uNNNN (upper-case hexadecimal of the code point);
// - ill-formed text (a byte that is not UTF-8, a lone surrogate) shows as U+FFFD, one for each
//   maximal ill-formed subsequence, as the runtime decodes it.
// Everything else is kept as it is. UTF-8 and UTF-16 text are shown by the same rules.
#pragma once

#include <string>
#include <string_view>

namespace text {

// Whether a shown text is held apart from the text beside it.
enum class Isolation {
    None,
    // When the text holds a right-to-left letter (Hebrew, Arabic, ...): between U+2068 FIRST
    // STRONG ISOLATE and U+2069 POP DIRECTIONAL ISOLATE, so that its letters take their own
    // direction without reordering what follows (a process id after a name). The text itself
    // cannot open or close an isolate: its own isolates are escaped. A text without such a
    // letter is left without the pair.
    WhenRightToLeft,
};

// A text shown as data (a cell of the CLI's table, a node or a cell of the viewer): escaped,
// and the backslash doubled, so that a name holding a backslash and "n" cannot pass for an
// escaped newline.
std::string Shown(std::string_view utf8, Isolation isolation = Isolation::None);
std::u16string Shown(std::u16string_view utf16, Isolation isolation = Isolation::None);

// A text repeated inside a message (an error line, a message box): escaped as above, but the
// backslash kept, as the keys and paths that messages name hold it ("CLSID\{...}\InprocServer32")
// and a message is read, never taken apart again.
std::string ShownInMessage(std::string_view utf8);
std::u16string ShownInMessage(std::u16string_view utf16);

}  // namespace text
