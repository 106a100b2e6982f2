// SPDX-License-Identifier: MIT
// Pi and its multiples for the tests, tools, benchmarks and examples: the
// doubles nearest them, all taken from the standard's std::numbers::pi, as
// the module's own names for them in src/arith.h are (the module builds from
// its own folders alone).
#ifndef TESMOR_SUPPORT_MATH_CONSTANTS_H
#define TESMOR_SUPPORT_MATH_CONSTANTS_H

#include <numbers>

namespace tesmor_support {

inline constexpr double kPi = std::numbers::pi;
inline constexpr double kHalfPi = std::numbers::pi / 2.0;
inline constexpr double kTwoPi = std::numbers::pi * 2.0;

// Degrees to radians the module's way: multiply by pi first, then divide.
inline constexpr double radians_from_degrees(double degrees) { return (degrees * kPi) / 180.0; }

}  // namespace tesmor_support

#endif  // TESMOR_SUPPORT_MATH_CONSTANTS_H
