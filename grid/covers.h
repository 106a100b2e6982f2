// SPDX-License-Identifier: MIT
// Covers of regions by sectors. Arguments are checked by the caller (the C
// interface): angles finite, latitudes in [-90, 90], n a grid order.
#ifndef TESMOR_GRID_COVERS_H
#define TESMOR_GRID_COVERS_H

#include <cstdint>

#include "cover.h"

namespace tesmor::grid {

// The cap of radius_deg (0 to below 180) about (lon_deg, lat_deg).
void cover_cone(Cover& cover, const Grid& grid, double lon_deg, double lat_deg, double radius_deg);

// Longitudes lon_lo_deg east to lon_hi_deg (both in [0, 360), across
// longitude 0 where lon_hi_deg < lon_lo_deg; whole_circle: all of them) by
// latitudes lat_min_deg to lat_max_deg.
void cover_box(Cover& cover, const Grid& grid, double lon_lo_deg, double lon_hi_deg,
               bool whole_circle, double lat_min_deg, double lat_max_deg);

class PolygonRule;

// The region of a polygon (polygon_rule.h).
void cover_polygon(Cover& cover, const Grid& grid, const PolygonRule& rule);

}  // namespace tesmor::grid

#endif  // TESMOR_GRID_COVERS_H
