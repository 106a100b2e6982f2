// SPDX-License-Identifier: MIT
// Pi, pi/2 and 2pi as the doubles nearest them (halving and doubling pi are
// exact): the one definition, shared by the module and, through
// support/math_constants.h, by the tests, tools and benchmarks.
#ifndef TESMOR_SRC_PI_H
#define TESMOR_SRC_PI_H

#include <numbers>

namespace tesmor {

inline constexpr double kPi = std::numbers::pi;
inline constexpr double kHalfPi = std::numbers::pi / 2.0;
inline constexpr double kTwoPi = std::numbers::pi * 2.0;

}  // namespace tesmor

#endif  // TESMOR_SRC_PI_H
