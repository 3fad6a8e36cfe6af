#include "geometry_checks.h"

#include <cmath>

#include "forms/error.h"

namespace forms::detail {
namespace {
// About 11,000 pixels at 96 DPI: larger than any screen, and exact in single precision.
constexpr double kLimitTwips = 16777215.0;
}  // namespace

void CheckPosition(double twips) {
    if (!std::isfinite(twips))
        Raise(kErrInvalidPropertyValue);
    if (std::fabs(twips) > kLimitTwips)
        Raise(kErrOverflow);
}

void CheckSize(double twips) {
    CheckPosition(twips);
    if (twips < 0)
        Raise(kErrInvalidPropertyValue);
}

}  // namespace forms::detail
