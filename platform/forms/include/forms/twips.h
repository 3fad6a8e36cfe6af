// Twips (1440 to the inch) are the unit of every position and size that the program sets; the
// widgets are drawn in pixels at the screen's logical resolution (15 twips a pixel at 96 DPI).
#pragma once

namespace forms {

// Twips per pixel of the primary screen, horizontally and vertically; 15 when there is no
// screen (no application object yet).
double TwipsPerPixelX();
double TwipsPerPixelY();

// The pixel nearest to a twips value; values are limited to what a widget can take.
int TwipsToPixels(double twips, double twipsPerPixel);

}  // namespace forms
