// SPDX-License-Identifier: MIT
// Pi, pi/2 and 2pi for the tests, benchmarks and examples: the doubles
// nearest them, as the module defines them (halving and doubling pi are
// exact). The test oracles take them from the standard library rather than
// from the module's sources, so they stay independent of the code they check.
#ifndef TESMOR_SUPPORT_MATH_CONSTANTS_H
#define TESMOR_SUPPORT_MATH_CONSTANTS_H

#include <numbers>

namespace tesmor_support {

inline constexpr double kPi = std::numbers::pi;
inline constexpr double kHalfPi = std::numbers::pi / 2.0;
inline constexpr double kTwoPi = std::numbers::pi * 2.0;

}  // namespace tesmor_support

#endif  // TESMOR_SUPPORT_MATH_CONSTANTS_H
