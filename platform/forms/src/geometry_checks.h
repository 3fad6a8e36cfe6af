// Checks shared by forms and controls on the twips values that the program sets.
#pragma once

namespace forms::detail {

// A position: any finite value a widget can show; otherwise error 380 (not a number) or 6.
void CheckPosition(double twips);
// A size: as a position, and not negative (error 380).
void CheckSize(double twips);

}  // namespace forms::detail
