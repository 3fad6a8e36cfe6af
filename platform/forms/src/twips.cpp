/*
 * Converts between twips, 1440 to the inch, and pixels, using the primary screen's logical DPI.
 * Without a GUI application, a screen or a positive DPI, a pixel counts as 15 twips.
 */
#include "forms/twips.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace forms {
namespace {

constexpr double kTwipsPerInch = 1440.0;
constexpr double kDefaultTwipsPerPixel = 15.0;  // 96 DPI
constexpr int kMaxPixels = 1 << 20;             // far beyond any screen, well inside int

double TwipsPerPixel(bool horizontal) {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return kDefaultTwipsPerPixel;
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return kDefaultTwipsPerPixel;
    double dpi = horizontal ? screen->logicalDotsPerInchX() : screen->logicalDotsPerInchY();
    // 96 DPI gives 15 twips a pixel, 120 DPI gives 12.
    return dpi > 0 ? kTwipsPerInch / dpi : kDefaultTwipsPerPixel;
}

}  // namespace

double TwipsPerPixelX() {
    return TwipsPerPixel(true);
}
double TwipsPerPixelY() {
    return TwipsPerPixel(false);
}

int TwipsToPixels(double twips, double twipsPerPixel) {
    // Halves round away from zero: at 15 twips a pixel, 7.5 gives 1 and -7.5 gives -1.
    double px = std::round(twips / twipsPerPixel);
    if (!(px > -kMaxPixels))
        return -kMaxPixels;  // NaN lands here too
    if (px > kMaxPixels)
        return kMaxPixels;
    // The clamps above keep this cast within the range of int.
    return static_cast<int>(px);
}

}  // namespace forms
