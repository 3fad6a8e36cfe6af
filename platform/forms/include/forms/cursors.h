// Mouse pointers drawn in code.
#pragma once

#include <QCursor>
#include <QImage>

namespace forms {

// The pointer of a vertical splitter bar: 32 x 32, monochrome, hot spot (15, 15); a short
// vertical bar crossed by a double arrow that points left and right, outlined in white so
// that it shows on any background.
QCursor SplitterCursor();
// Its picture: black where the pointer is black, white where it is white, transparent
// elsewhere (for checks and screenshots).
QImage SplitterCursorImage();

}  // namespace forms
