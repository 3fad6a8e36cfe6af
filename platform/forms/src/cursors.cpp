#include "forms/cursors.h"

#include <QBitmap>
#include <QPainter>

#include <array>

namespace forms {
namespace {

constexpr int kSize = 32;
constexpr int kHot = 15;
using Grid = std::array<std::array<bool, kSize>, kSize>;

// The black strokes: a vertical bar 2 pixels wide from row 8 to row 23 (columns 15 and 16),
// and a horizontal shaft on row 15 from column 4 to column 27 with an arrow head at each end.
Grid Strokes() {
    Grid g{};
    for (int y = 8; y <= 23; ++y)
        g[y][kHot] = g[y][kHot + 1] = true;
    for (int x = 4; x <= 27; ++x)
        g[kHot][x] = true;
    for (int d = 1; d <= 4; ++d) {
        for (int y = kHot - d; y <= kHot + d; ++y) {
            g[y][4 + d - 1] = true;   // left head, widening to the right
            g[y][27 - d + 1] = true;  // right head, widening to the left
        }
    }
    return g;
}

// The strokes and every pixel next to them: the white outline is this minus the strokes.
Grid Outline(const Grid& strokes) {
    Grid g{};
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            if (!strokes[y][x])
                continue;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    int yy = y + dy, xx = x + dx;
                    if (yy >= 0 && yy < kSize && xx >= 0 && xx < kSize)
                        g[yy][xx] = true;
                }
        }
    return g;
}

}  // namespace

QImage SplitterCursorImage() {
    Grid strokes = Strokes();
    Grid outline = Outline(strokes);
    QImage image(kSize, kSize, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            if (strokes[y][x])
                image.setPixelColor(x, y, Qt::black);
            else if (outline[y][x])
                image.setPixelColor(x, y, Qt::white);
        }
    return image;
}

QCursor SplitterCursor() {
    Grid strokes = Strokes();
    Grid outline = Outline(strokes);
    // Monochrome: where the mask is set, a pixel of the bitmap is black when it is color1 and
    // white when it is color0; where the mask is clear, the pointer is transparent.
    QBitmap bits(kSize, kSize);
    QBitmap mask(kSize, kSize);
    bits.fill(Qt::color0);
    mask.fill(Qt::color0);
    {
        QPainter paintBits(&bits);
        QPainter paintMask(&mask);
        paintBits.setPen(Qt::color1);
        paintMask.setPen(Qt::color1);
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                if (strokes[y][x])
                    paintBits.drawPoint(x, y);
                if (outline[y][x])
                    paintMask.drawPoint(x, y);
            }
    }
    return QCursor(bits, mask, kHot, kHot);
}

}  // namespace forms
