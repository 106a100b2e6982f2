// SPDX-License-Identifier: MIT
#include "grid_lines.h"

#include <algorithm>
#include <cmath>

#include "arith.h"
#include "tesmor.h"

namespace tesmor::grid {

namespace {

// Doubles checked past a column's first longitude: where 180/n is not exact
// the module puts the boundary multiple itself into the next column and a
// few longitudes after it back into the column before.
constexpr int kSettleSteps = 8;

double up(double x) { return std::nextafter(x, INFINITY); }
double down(double x) { return std::nextafter(x, -INFINITY); }

}  // namespace

int32_t column_of(double lon_deg, int32_t n) {
  // In band 0 (latitude 90) the raw number is the column.
  return std::clamp(tesmor_getraws(lon_deg, 90.0, n), 1, 2 * n);
}

int32_t band_of(double lat_deg, int32_t n) {
  const int64_t raw = tesmor_getraws(0.0, lat_deg, n);
  return static_cast<int32_t>(std::clamp<int64_t>((raw - 1) / (2 * n), 0, 2 * n - 1));
}

double column_start_deg(int32_t column, int32_t n) {
  if (column <= 1) return 0.0;
  if (column > 2 * n) return 360.0;
  double x = (column - 1) * (180.0 / n);
  while (x > 0.0 && column_of(down(x), n) >= column) x = down(x);
  for (;;) {
    while (column_of(x, n) < column) x = up(x);
    double y = x;
    double last_below = -1.0;
    for (int i = 0; i < kSettleSteps; ++i) {
      y = up(y);
      if (column_of(y, n) < column) last_below = y;
    }
    if (last_below < 0.0) return x;
    x = up(last_below);
  }
}

double approx_band_top_deg(int32_t band, int32_t n) {
  if (band <= 0) return 90.0;
  if (band >= 2 * n) return -90.0;
  return std::asin(static_cast<double>(n - band) / n) * kDegPerRad;
}

double band_top_deg(int32_t band, int32_t n) {
  if (band <= 0) return 90.0;
  if (band >= 2 * n) return -90.0;
  double x = approx_band_top_deg(band, n);
  while (band_of(x, n) < band) x = down(x);
  while (x < 90.0 && band_of(up(x), n) >= band) x = up(x);
  return x;
}

double reduce_lon_deg(double lon_deg) {
  double r = std::fmod(lon_deg, 360.0);
  if (r < 0.0) r += 360.0;
  if (r >= 360.0) r = 0.0;
  return r;
}

}  // namespace tesmor::grid
