// SPDX-License-Identifier: MIT
// Pi, pi/2 and 2pi as the doubles nearest them (halving and doubling pi are
// exact): the module's one definition, shared with the libraries and tools
// built beside it through the target tesmor_arith.
#ifndef TESMOR_SRC_PI_H
#define TESMOR_SRC_PI_H

#include <numbers>

namespace tesmor {

inline constexpr double kPi = std::numbers::pi;
inline constexpr double kHalfPi = std::numbers::pi / 2.0;
inline constexpr double kTwoPi = std::numbers::pi * 2.0;

}  // namespace tesmor

#endif  // TESMOR_SRC_PI_H
