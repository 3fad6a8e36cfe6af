// R(x): x to the nearest whole number, ties to the even one (2.5 -> 2, 3.5 -> 4), as the
// layout makes every position and size a whole number of twips.
#pragma once

#include <cmath>

namespace viewer {

inline double RoundHalfEven(double x) {
    double floor = std::floor(x);
    double diff = x - floor;
    if (diff < 0.5)
        return floor;
    if (diff > 0.5)
        return floor + 1;
    return std::fmod(floor, 2.0) == 0 ? floor : floor + 1;
}

}  // namespace viewer
