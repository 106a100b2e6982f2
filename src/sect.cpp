// SPDX-License-Identifier: MIT
// Equal-area sphere sectors: 2n bands of equal height in the sine of the
// latitude, each cut into 2n columns of 180/n degrees, with optional polar
// caps beyond a latitude limit. The defining steps are written out in
// support/sect_literal.h; SectorsAgainstSteps (tests/module/sect_fast_test.cpp)
// checks these functions against them for exact equality on every column and
// band boundary, next to each, and on uniform points.
//
// Integer quantities that scripts can push out of range (-n, 2n, 4n^2 + 1)
// are formed in double or in unsigned 32-bit arithmetic, so that every input
// gives a defined result.
#include <cmath>
#include <cstdint>

#include "arith.h"
#include "tesmor.h"

namespace {

// 4n^2 + 1 with 32-bit wrap-around.
inline int32_t south_cap_number(int32_t n) {
  const uint32_t un = static_cast<uint32_t>(n);
  return static_cast<int32_t>(4u * un * un + 1u);
}

// The column of a longitude: ceil of the column position, plus one on a
// column boundary, so that a boundary belongs to the column of larger
// longitude. The boundary test stays separate from the quotient: where
// 180/n is not exact in doubles, the quotient alone would misplace boundary
// longitudes.
//
// A longitude on a boundary is a whole multiple k of the column width w,
// and then the quotient lon_deg * n / 180 is k to within three roundings, a
// relative 3.4e-16. A quotient further than that from every whole number
// cannot be on a boundary, and the remainder (fmod), which costs more than
// the rest of the sector number, is left out there.
//
// On a boundary the quotient is the boundary's number k only to within those
// roundings, and can come out a hair above k, where its ceiling would be
// k + 1 and the added one would skip a column; so a boundary longitude takes
// the nearest whole number plus one. And a positive longitude so small that
// the quotient underflows to 0 still lies in column 1, not in column 0.
// Sectors.EveryExactColumnBoundaryGoesToTheNextColumnOnly and
// Sectors.SubnormalLongitudesStayInColumnOne (sect_test.cpp) pin both.
inline double column(double lon_deg, double dn) {
  const double quotient = (lon_deg * dn) / 180.0;
  const double c0 = std::ceil(quotient);
  const double near_whole = 4e-16 * std::fabs(quotient);
  if (c0 - quotient > near_whole && quotient - (c0 - 1.0) > near_whole) return c0;
  const double width = 180.0 / dn;
  if (std::fmod(lon_deg, width) == 0.0) return std::round(quotient) + 1.0;
  if (quotient == 0.0 && lon_deg * dn > 0.0) return 1.0;
  return c0;
}

// The raw number as a whole double (or a non-finite one), before the
// conversion to an integer.
inline double raw_number(double lon_deg, double lat_deg, int32_t n) {
  const double dn = static_cast<double>(n);
  // The sine first, so that the column is worked out while it completes.
  const double s = std::sin(tesmor::radians_from_degrees(lat_deg));
  const double col = column(lon_deg, dn);

  // Band: floor of the scaled sine, counted from the north. A sine of
  // exactly -1 (the south pole) would fall one past the last band; it
  // belongs to the southernmost band, as the north pole belongs to band 0
  // (Sectors.RawNumbers).
  double band = dn + std::floor(s * -dn);
  if (s == -1.0) band -= 1.0;

  return band * (2.0 * dn) + col;
}

// Column and row divide by 2n, which is zero or overflows outside the orders
// of the grid, 1 to TESMOR_MAX_ORDER; there both give INT32_MIN, the value the other
// functions give where they have no number.
inline bool is_grid_order(int32_t n) { return n >= 1 && n <= TESMOR_MAX_ORDER; }

}  // namespace

extern "C" {

// The number is whole (or NaN, or too large), so it goes to the 32-bit
// conversion directly: rounding it to 0 places first, as the defining steps
// do, gives every whole double below 2^52 back unchanged, and from there on
// the conversion gives INT32_MIN either way.
int32_t tesmor_getraws(double lon_deg, double lat_deg, int32_t n) {
  return tesmor::int32_toward_zero(raw_number(lon_deg, lat_deg, n));
}

// The caps' numbers are 32-bit integers already; the grid's is converted as
// in tesmor_getraws.
int32_t tesmor_getsect(double lon_deg, double lat_deg, double limit_deg, int32_t n) {
  if (lat_deg > limit_deg) return 0;
  if (lat_deg < -limit_deg) return south_cap_number(n);
  return tesmor::int32_toward_zero(raw_number(lon_deg, lat_deg, n));
}

int32_t tesmor_getcol(int32_t index, int32_t n) {
  if (!is_grid_order(n)) return INT32_MIN;
  const int32_t m = 2 * n;
  const int32_t r = index % m;
  return r == 0 ? m : r;
}

int32_t tesmor_getrow(int32_t index, int32_t n) {
  if (!is_grid_order(n)) return INT32_MIN;
  const int32_t m = 2 * n;
  const int32_t q = index / m;
  const int32_t r = index % m;
  return r == 0 ? q : q + 1;
}

}  // extern "C"
