// SPDX-License-Identifier: MIT
// One sector's extent, centre and neighbours, as the module places them.
#ifndef TESMOR_GRID_SECTOR_GEOMETRY_H
#define TESMOR_GRID_SECTOR_GEOMETRY_H

#include <cstdint>
#include <vector>

#include "grid_lines.h"

namespace tesmor::grid {

struct Bounds {
  double lon_min_deg, lon_max_deg, lat_min_deg, lat_max_deg;
};

// Whether the number is one that tesmor_getsect (tesmor_getraws without
// caps) gives somewhere on the sphere.
bool sector_occurs(const Grid& grid, int32_t sector);

// For an occurring sector.
Bounds sector_bounds(const Grid& grid, int32_t sector);
void sector_centre(const Grid& grid, int32_t sector, double& lon_deg, double& lat_deg);
std::vector<int32_t> sector_neighbours(const Grid& grid, int32_t sector);

}  // namespace tesmor::grid

#endif  // TESMOR_GRID_SECTOR_GEOMETRY_H
