// SPDX-License-Identifier: MIT
// Pi and its multiples for the tests, tools, benchmarks and examples, the
// doubles nearest them. The module keeps its own copy in src/arith.h, so
// that it builds from its own folders alone.
#ifndef TESMOR_SUPPORT_MATH_CONSTANTS_H
#define TESMOR_SUPPORT_MATH_CONSTANTS_H

namespace tesmor_support {

inline constexpr double kPi = 3.14159265358979323846;
inline constexpr double kHalfPi = 1.57079632679489661923;
inline constexpr double kTwoPi = 6.28318530717958647692;

// Degrees to radians the module's way: multiply by pi first, then divide.
inline constexpr double radians_from_degrees(double degrees) { return (degrees * kPi) / 180.0; }

}  // namespace tesmor_support

#endif  // TESMOR_SUPPORT_MATH_CONSTANTS_H
