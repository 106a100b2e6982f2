// SPDX-License-Identifier: MIT
// Culling by sphere sector: stars are filed once under the module's sector
// numbers, and each chart looks only at the stars of the sectors that can
// reach into its view, as the grid library's covers find them.
#ifndef SKYCHART_SECTOR_CULL_H
#define SKYCHART_SECTOR_CULL_H

#include <cstdint>
#include <optional>
#include <vector>

#include "chart_view.h"
#include "star_catalog.h"

namespace skychart {

// The sector grid on the sky: right ascension in degrees (0 to 360) plays
// longitude and declination latitude, with caps beyond +-cap_limit_degrees.
struct SectorGrid {
  int32_t order;             // n: 2n bands by 2n columns
  double cap_limit_degrees;  // in [0, 90]; 90 leaves the caps empty
};

// Sector numbers run from 0 (north cap) to 4n^2 + 1 (south cap).
int32_t sector_number_count(const SectorGrid& grid);

// Sector number of a sky position.
int32_t sector_of(const SectorGrid& grid, double ra_hours, double dec_degrees);

// The part of the sky a sector number covers, as a box in right ascension
// (degrees, 0 to 360) and declination, with the grid library's bounds;
// nothing for a number whose sector is empty (a grid sector wholly inside
// a cap, or a cap with limit 90).
struct SectorBox {
  double ra_low_degrees, ra_high_degrees;
  double dec_low_degrees, dec_high_degrees;
};
std::optional<SectorBox> sector_box(const SectorGrid& grid, int32_t number);

// Sector numbers of every sector that has a point within `radius_radians`
// of the given centre, in increasing order: the grid library's cone cover,
// or every sector from a radius of pi on. A centre or grid the covers
// refuse (NaN, order outside 1 to TESMOR_MAX_ORDER) gives every sector
// number; std::bad_alloc if the cover's memory cannot be had.
std::vector<int32_t> sectors_within(const SectorGrid& grid, double centre_ra_hours,
                                    double centre_dec_degrees, double radius_radians);

// Sectors that can show on a chart whose marks reach up to `mark_extent_px`
// from the image of their star (a square of half side h reaches h * sqrt 2).
std::vector<int32_t> sectors_in_view(const SectorGrid& grid, const ChartView& view,
                                     double mark_extent_px);

// The stars of a catalogue filed by sector number.
class SectorIndex {
 public:
  SectorIndex(const std::vector<Star>& stars, const SectorGrid& grid);

  const SectorGrid& grid() const { return grid_; }

  // Indices into the catalogue of the stars in the given sectors. A star
  // whose number fell outside the grid, which no star in [0, 24) hours and
  // [-90, 90] degrees should get, is always included rather than lost.
  std::vector<uint32_t> stars_in(const std::vector<int32_t>& sectors) const;

 private:
  SectorGrid grid_;
  std::vector<uint32_t> first_;    // per sector number, into members_
  std::vector<uint32_t> members_;  // star indices, grouped by sector
  std::vector<uint32_t> unfiled_;
};

}  // namespace skychart

#endif  // SKYCHART_SECTOR_CULL_H
