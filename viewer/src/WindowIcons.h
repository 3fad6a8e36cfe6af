// The windows' icons, drawn in code: a small computer with its monitor and keyboard, in the
// 16 colours of the standard palette, at 32 x 32 and 16 x 16.
#pragma once

#include <QIcon>
#include <QImage>

namespace viewer {

enum class ComputerScreen {
    Processes,  // the main window: a screen showing a tree
    Drivers,    // the drivers window: a screen showing a list
};

// One picture of the icon, size 16 or 32.
QImage ComputerIconImage(ComputerScreen screen, int size);
QIcon ComputerIcon(ComputerScreen screen);

}  // namespace viewer
