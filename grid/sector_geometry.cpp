// SPDX-License-Identifier: MIT
#include "sector_geometry.h"

#include <algorithm>
#include <cmath>

#include "arith.h"
#include "tesmor.h"

namespace tesmor::grid {

namespace {

// The bands that hold a point of the grid part (between the caps): first >
// last where the caps take every latitude.
struct Bands {
  int32_t first, last;
};
Bands occurring_bands(const Grid& grid) {
  if (!grid.has_caps()) return {0, grid.bands() - 1};
  if (grid.limit_deg < 0.0) return {1, 0};
  return {band_of(grid.limit_deg, grid.n), band_of(-grid.limit_deg, grid.n)};
}

bool north_cap_occurs(const Grid& grid) { return grid.has_caps(); }
bool south_cap_occurs(const Grid& grid) { return grid.has_caps() && grid.limit_deg >= -90.0; }

int32_t sector_number_at(const Grid& grid, double lon_deg, double lat_deg) {
  return std::isnan(grid.limit_deg) ? tesmor_getraws(lon_deg, lat_deg, grid.n)
                                    : tesmor_getsect(lon_deg, lat_deg, grid.limit_deg, grid.n);
}

}  // namespace

bool sector_occurs(const Grid& grid, int32_t sector) {
  if (sector == 0) return north_cap_occurs(grid);
  if (grid.has_caps() && sector == grid.south_cap()) return south_cap_occurs(grid);
  if (sector < 1 || sector >= grid.south_cap()) return false;
  const int32_t band = (sector - 1) / grid.columns();
  const Bands bands = occurring_bands(grid);
  return band >= bands.first && band <= bands.last;
}

Bounds sector_bounds(const Grid& grid, int32_t sector) {
  // The north cap lies above the limit; the south cap below -limit, and
  // for a negative limit at and below the limit itself.
  if (sector == 0) return {0.0, 360.0, std::max(grid.limit_deg, -90.0), 90.0};
  if (grid.has_caps() && sector == grid.south_cap()) {
    return {0.0, 360.0, -90.0, std::min(-grid.limit_deg, grid.limit_deg)};
  }
  const int32_t band = (sector - 1) / grid.columns();
  const int32_t column = (sector - 1) % grid.columns() + 1;
  Bounds b{column_start_deg(column, grid.n), column_start_deg(column + 1, grid.n),
           band_top_deg(band + 1, grid.n), band_top_deg(band, grid.n)};
  if (grid.has_caps()) {
    b.lat_max_deg = std::min(b.lat_max_deg, grid.limit_deg);
    b.lat_min_deg = std::max(b.lat_min_deg, -grid.limit_deg);
  }
  return b;
}

void sector_centre(const Grid& grid, int32_t sector, double& lon_deg, double& lat_deg) {
  if (sector == 0 || (grid.has_caps() && sector == grid.south_cap())) {
    lon_deg = 0.0;
    lat_deg = sector == 0 ? 90.0 : -90.0;
    return;
  }
  const Bounds b = sector_bounds(grid, sector);
  lon_deg = (b.lon_min_deg + b.lon_max_deg) / 2.0;
  const double s_lo = std::sin(tesmor::radians_from_degrees(b.lat_min_deg));
  const double s_hi = std::sin(tesmor::radians_from_degrees(b.lat_max_deg));
  // A band cut thin by a cap may leave no room between its bounds' sines:
  // then the nearest latitude that is the sector's.
  for (double lat : {std::asin((s_lo + s_hi) / 2.0) * kDegPerRad,
                     (b.lat_min_deg + b.lat_max_deg) / 2.0, b.lat_max_deg}) {
    if (sector_number_at(grid, lon_deg, lat) == sector) {
      lat_deg = lat;
      return;
    }
  }
  lat_deg = b.lat_max_deg;
}

std::vector<int32_t> sector_neighbours(const Grid& grid, int32_t sector) {
  std::vector<int32_t> out;
  const Bands bands = occurring_bands(grid);
  const int32_t m = grid.columns();
  auto add_band = [&](int32_t band) {
    for (int32_t c = 1; c <= m; ++c) out.push_back(grid.number(band, c));
  };
  if (sector == 0 || (grid.has_caps() && sector == grid.south_cap())) {
    if (bands.first <= bands.last) add_band(sector == 0 ? bands.first : bands.last);
    // The caps touch each other where no grid lies between them.
    if (grid.limit_deg <= 0.0) {
      if (sector == 0 && south_cap_occurs(grid)) out.push_back(grid.south_cap());
      if (sector != 0) out.push_back(0);
    }
  } else {
    const int32_t band = (sector - 1) / m;
    const int32_t column = (sector - 1) % m + 1;
    auto wrap = [m](int32_t c) { return (c + m - 1) % m + 1; };
    for (int32_t db = -1; db <= 1; ++db) {
      const int32_t b = band + db;
      if (b < bands.first || b > bands.last) continue;
      for (int32_t dc = -1; dc <= 1; ++dc) out.push_back(grid.number(b, wrap(column + dc)));
    }
    // Every sector of a band that reaches a pole shares the pole.
    if (band == 0 && !grid.has_caps()) add_band(0);
    if (band == grid.bands() - 1 && !grid.has_caps()) add_band(band);
    if (grid.has_caps() && band == bands.first) out.push_back(0);
    if (grid.has_caps() && band == bands.last && south_cap_occurs(grid)) {
      out.push_back(grid.south_cap());
    }
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  out.erase(std::remove(out.begin(), out.end(), sector), out.end());
  return out;
}

}  // namespace tesmor::grid
