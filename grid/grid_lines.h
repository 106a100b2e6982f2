// SPDX-License-Identifier: MIT
// The grid's columns and bands as the module itself decides them: every
// lookup here goes through tesmor_getraws, so that no sector edge is ever
// placed by a formula of our own.
#ifndef TESMOR_GRID_GRID_LINES_H
#define TESMOR_GRID_GRID_LINES_H

#include <cmath>
#include <cstdint>

#include "pi.h"

namespace tesmor::grid {

// Radians to degrees, for the grid's own geometry.
inline constexpr double kDegPerRad = 180.0 / kPi;

// A grid: order n and cap limit (NaN: no caps).
struct Grid {
  int32_t n;
  double limit_deg;

  int32_t columns() const { return 2 * n; }
  int32_t bands() const { return 2 * n; }
  bool has_caps() const { return !std::isnan(limit_deg) && limit_deg < 90.0; }
  // The south cap's number, 4n^2 + 1: one past the last raw sector.
  int32_t south_cap() const { return 4 * n * n + 1; }
  int32_t number(int32_t band, int32_t column) const { return 2 * n * band + column; }
};

// Column (1 to 2n) of a longitude in [0, 360), as tesmor_getraws gives it.
int32_t column_of(double lon_deg, int32_t n);

// Band (0 to 2n - 1) of a latitude in [-90, 90], as tesmor_getraws gives it.
int32_t band_of(double lat_deg, int32_t n);

// First longitude of column c from which on every longitude up to the next
// column's first is in column c (0 for column 1, 360 past column 2n).
double column_start_deg(int32_t column, int32_t n);

// Northernmost latitude of band b (90 for band 0): band b holds the
// latitudes above band_top_deg(b + 1) up to band_top_deg(b).
double band_top_deg(int32_t band, int32_t n);

// Approximate band edges, asin((n - b) / n) in degrees, within a few ulps of
// the module's; callers widen them by their margins.
double approx_band_top_deg(int32_t band, int32_t n);

// Longitude in [0, 360): fmod, and a result that rounds to 360 taken as 0.
double reduce_lon_deg(double lon_deg);

}  // namespace tesmor::grid

#endif  // TESMOR_GRID_GRID_LINES_H
