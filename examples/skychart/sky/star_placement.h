// SPDX-License-Identifier: MIT
// Placing stars on the chart: choosing the stars to look at (by sector
// culling) and projecting them. No drawing here, so that the same steps can
// be timed and tested without a context.
#ifndef SKYCHART_STAR_PLACEMENT_H
#define SKYCHART_STAR_PLACEMENT_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "chart_view.h"
#include "sector_cull.h"
#include "star_catalog.h"

namespace skychart {

// Sectors whose stars can reach the chart: the culling that
// stars_to_place does.
// Which stars a chart places: those no fainter than `magnitude_limit` on
// `view`, looked for only in the sectors in view when `cull` is set.
struct StarSelection {
  ChartView view;
  double magnitude_limit;
  bool cull;
};

std::vector<int32_t> sectors_to_look_at(const StarSelection& selection,
                                        const std::vector<Star>& stars, const SectorIndex& index);

// Stars a chart looks at: those of the sectors in view, or all of them
// when culling is off.
std::vector<uint32_t> stars_to_place(const StarSelection& selection, const std::vector<Star>& stars,
                                     const SectorIndex& index);

struct PlacedStar {
  ChartPoint centre;
  double half_px;    // half side of its square
  double intensity;  // 0 to 1
};

// Projects the chosen stars that are bright enough and keeps those whose
// square touches the chart. `placed` is reused; returns how many stars were
// projected.
std::size_t place_stars(const StarSelection& selection, const std::vector<Star>& stars,
                        const std::vector<uint32_t>& chosen, std::vector<PlacedStar>& placed);

}  // namespace skychart

#endif  // SKYCHART_STAR_PLACEMENT_H
