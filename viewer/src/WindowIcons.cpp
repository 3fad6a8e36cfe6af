#include "WindowIcons.h"

#include <QPainter>
#include <QVector>

namespace viewer {
namespace {

// The standard 16-colour palette.
const QVector<QRgb>& Palette16() {
    static const QVector<QRgb> palette = {
        qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
        qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(192, 192, 192),
        qRgb(128, 128, 128), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
        qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255),
    };
    return palette;
}

const QColor kBlack(0, 0, 0);
const QColor kGray(128, 128, 128);
const QColor kSilver(192, 192, 192);
const QColor kWhite(255, 255, 255);
const QColor kTeal(0, 128, 128);
const QColor kNavy(0, 0, 128);
const QColor kLime(0, 255, 0);
const QColor kYellow(255, 255, 0);
const QColor kAqua(0, 255, 255);

// Draws on a 32-unit grid; the 16-pixel picture is the same drawing at half scale, with the
// details that would not show left out.
void Draw(QPainter& p, ComputerScreen screen, bool small) {
    auto box = [&](int x, int y, int w, int h, const QColor& fill) {
        p.fillRect(x, y, w, h, fill);
    };
    // Monitor: a silver case with a black edge and a grey shadow on the right and bottom.
    box(5, 2, 22, 18, kBlack);
    box(6, 3, 20, 16, kSilver);
    box(6, 3, 20, 1, kWhite);
    box(6, 3, 1, 16, kWhite);
    box(25, 4, 1, 15, kGray);
    box(7, 18, 19, 1, kGray);
    // Screen.
    box(8, 5, 16, 11, kBlack);
    box(9, 6, 14, 9, screen == ComputerScreen::Processes ? kTeal : kNavy);
    if (!small) {
        if (screen == ComputerScreen::Processes) {
            // A little tree: a root and two children.
            box(10, 7, 4, 2, kYellow);
            box(11, 9, 1, 5, kLime);
            box(12, 10, 2, 1, kLime);
            box(14, 10, 5, 2, kWhite);
            box(12, 13, 2, 1, kLime);
            box(14, 12, 5, 2, kWhite);
        } else {
            // A list of lines.
            for (int y = 7; y <= 13; y += 2) {
                box(10, y, 3, 1, kAqua);
                box(14, y, 7, 1, kWhite);
            }
        }
    } else {
        box(10, 8, 10, 2, kWhite);
        box(10, 12, 8, 2, kWhite);
    }
    // Stand.
    box(13, 20, 6, 2, kBlack);
    box(14, 20, 4, 1, kGray);
    box(10, 22, 12, 1, kBlack);
    // Keyboard: a silver slab with rows of keys.
    box(2, 24, 28, 7, kBlack);
    box(3, 25, 26, 5, kSilver);
    if (!small) {
        for (int row = 0; row < 2; ++row)
            for (int x = 4 + row; x < 27; x += 2)
                box(x, 26 + row * 2, 1, 1, kGray);
    } else {
        box(4, 27, 24, 2, kGray);
    }
}

}  // namespace

QImage ComputerIconImage(ComputerScreen screen, int size) {
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.scale(size / 32.0, size / 32.0);
        Draw(painter, screen, size < 32);
    }
    // Keep to the 16 colours (transparency stays where nothing was drawn).
    QImage indexed =
        image.convertToFormat(QImage::Format_Indexed8, Palette16(), Qt::ThresholdDither);
    QImage result = indexed.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            if (qAlpha(image.pixel(x, y)) == 0)
                result.setPixel(x, y, qRgba(0, 0, 0, 0));
    return result;
}

QIcon ComputerIcon(ComputerScreen screen) {
    QIcon icon;
    icon.addPixmap(QPixmap::fromImage(ComputerIconImage(screen, 32)));
    icon.addPixmap(QPixmap::fromImage(ComputerIconImage(screen, 16)));
    return icon;
}

}  // namespace viewer
