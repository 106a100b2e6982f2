// SPDX-License-Identifier: MIT
// Cover of a longitude-latitude box: the same columns in every band it
// meets.
#include <algorithm>

#include "covers.h"

namespace tesmor::grid {

void cover_box(Cover& cover, const Grid& grid, double lon_lo_deg, double lon_hi_deg,
               bool whole_circle, double lat_min_deg, double lat_max_deg) {
  // The box's edges are given numbers, not computed ones: they go to the
  // module as they are, with no margin.
  const BandRange bands = add_latitudes(cover, grid, lat_min_deg, lat_max_deg);
  const ColumnSpan span = whole_circle ? columns_of_lons(0.0, 360.0, grid.n)
                                       : columns_between(lon_lo_deg, lon_hi_deg, grid.n);
  for (int32_t b = bands.first; b <= bands.last; ++b) cover.add_span(b, span);
}

}  // namespace tesmor::grid
