// SPDX-License-Identifier: MIT
// Cover of a longitude-latitude box: the same columns in every band it
// meets.
#include <algorithm>

#include "covers.h"

namespace tesmor::grid {

void cover_box(Cover& cover, const Grid& grid, double lon_lo_deg, double width_deg,
               double lat_min_deg, double lat_max_deg) {
  // The box's edges are given numbers, not computed ones: they go to the
  // module as they are, with no margin.
  const BandRange bands = add_latitudes(cover, grid, lat_min_deg, lat_max_deg);
  const ColumnSpan span = columns_of_lons(lon_lo_deg, width_deg, grid.n);
  for (int32_t b = bands.first; b <= bands.last; ++b) cover.add_span(b, span);
}

}  // namespace tesmor::grid
