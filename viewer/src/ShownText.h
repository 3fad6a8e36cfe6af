// Outside text as the viewer shows it: the names, paths and texts of the library's tables and
// errors. Drawn as they come, a bidirectional control would reorder what follows it (a forged
// name and id), a control would show as a box and a line break would cut the text; shown, they
// read as escapes (text/shown.h), as the command-line client's table shows them.
#pragma once

#include <automation/automation.h>

#include <QString>

namespace viewer {

// A caption or a cell's text, escaped.
QString ShownText(const QString& text);

// An error's source or description, or other outside text inside a message: escaped, the
// backslash kept (text::ShownInMessage).
QString ShownMessage(const QString& text);

// A cell as the lists show it: its text (CellText), escaped.
QString ShownCellText(const VARIANT& cell);

// A process's name where other text follows it (its node's " (ID:n)"): escaped, and held
// between a first-strong isolate and its pop when it holds a right-to-left letter, so that
// the letters cannot reorder the id after it.
QString ShownName(const QString& name);

}  // namespace viewer
