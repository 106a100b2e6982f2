// SPDX-License-Identifier: MIT
// The sector numbering's defining steps, one by one and in their order
// (the remainder on every longitude, the rounding to 0 places), with the
// module's three rules for the edges: a boundary longitude's column from the
// nearest whole quotient, subnormal longitudes in column 1 and the south pole
// in the southernmost band. The reference that tests/module/sect_fast_test.cpp
// checks tesmor_getraws and tesmor_getsect against for exact equality.
#ifndef TESMOR_SUPPORT_SECT_LITERAL_H
#define TESMOR_SUPPORT_SECT_LITERAL_H

#include <cmath>
#include <cstdint>
#include "math_constants.h"

namespace sect_literal {

using tesmor_support::kPi;

inline int32_t int32_toward_zero(double value) {
  if (value > -2147483649.0 && value < 2147483648.0) return static_cast<int32_t>(value);
  return INT32_MIN;
}

inline int32_t south_cap_number(int32_t n) {
  const uint32_t un = static_cast<uint32_t>(n);
  return static_cast<int32_t>(4u * un * un + 1u);
}

inline double raw_number(double lon, double lat, int32_t n) {
  const double dn = static_cast<double>(n);
  const double quotient = (lon * dn) / 180.0;
  const double c0 = std::ceil(quotient);
  const double width = 180.0 / dn;
  double col = c0;
  if (std::fmod(lon, width) == 0.0) {
    // On a boundary: the nearest whole number, since the quotient may come
    // out a hair above the boundary's number.
    col = std::round(quotient) + 1.0;
  } else if (quotient == 0.0 && lon * dn > 0.0) {
    col = 1.0;  // a subnormal longitude, whose quotient underflows
  }
  // The degree rule restated, the product with pi first: a reference keeps
  // its own copy rather than the module's helper.
  const double s = std::sin((lat * kPi) / 180.0);
  double band = dn + std::floor(s * -dn);
  if (s == -1.0) band -= 1.0;
  return band * (2.0 * dn) + col;
}

inline int32_t getraws(double lon, double lat, int32_t n) {
  return int32_toward_zero(std::floor(raw_number(lon, lat, n) * 1.0 + 0.5) / 1.0);
}

inline int32_t getsect(double lon, double lat, double limit, int32_t n) {
  double value;
  if (lat > limit) {
    value = 0.0;
  } else if (lat < -limit) {
    value = static_cast<double>(south_cap_number(n));
  } else {
    value = static_cast<double>(getraws(lon, lat, n));
  }
  return int32_toward_zero(std::floor(value * 1.0 + 0.5) / 1.0);
}

}  // namespace sect_literal

#endif  // TESMOR_SUPPORT_SECT_LITERAL_H
