// SPDX-License-Identifier: MIT
// Arithmetic shared by the module's source files. Header-only so that every
// caller inlines it; nothing here is exported.
#ifndef TESMOR_SRC_ARITH_H
#define TESMOR_SRC_ARITH_H

#include <cmath>
#include <cstdint>

#include "pi.h"

namespace tesmor {

// Degrees to radians: the product with pi first, then the quotient.
inline double radians_from_degrees(double degrees) { return (degrees * kPi) / 180.0; }

// floor(value * scale + 0.5) / scale: decimal rounding, halves upward, for a
// scale of 10^places computed by the caller.
inline double round_with_scale(double value, double scale) {
  return std::floor(value * scale + 0.5) / scale;
}

// Truncation toward zero into a 32-bit integer. NaN and values outside the
// 32-bit range, where a plain conversion is undefined, give INT32_MIN (the
// value x86 itself produces there, and never a valid sector number).
inline int32_t int32_toward_zero(double value) {
  if (value > -2147483649.0 && value < 2147483648.0) {
    return static_cast<int32_t>(value);
  }
  return INT32_MIN;
}

}  // namespace tesmor

#endif  // TESMOR_SRC_ARITH_H
