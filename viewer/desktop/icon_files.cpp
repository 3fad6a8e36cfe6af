// Writes the viewer's own icon for the desktop's icon theme: OUTDIR/NxN/apps/NAME.png at each
// size that menus and launchers ask for, drawn by the code that draws the windows' icons.
#include <QDir>
#include <QImage>
#include <QString>

#include <cstdio>

#include "WindowIcons.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: viewer_icon_files OUTDIR NAME\n", stderr);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const QString name = QString::fromLocal8Bit(argv[2]);
    // 16 and 32 are the windows' own pictures; the larger ones draw the same picture on a grid
    // of whole pixels (48 on one of 1.5).
    for (int size : {16, 32, 48, 64, 128, 256}) {
        const QString apps = QStringLiteral("%1/%2x%2/apps").arg(folder).arg(size);
        const QString path = QStringLiteral("%1/%2.png").arg(apps, name);
        const QImage image = viewer::ComputerIconImage(viewer::ComputerScreen::Processes, size);
        if (!QDir().mkpath(apps) || !image.save(path, "PNG")) {
            std::fprintf(stderr, "viewer_icon_files: cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
