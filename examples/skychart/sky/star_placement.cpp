// SPDX-License-Identifier: MIT
#include "star_placement.h"

#include <cmath>
#include <numeric>

#include "star_marks.h"

namespace skychart {

// Picks candidate stars by index, then projects them and keeps the marks that touch the chart. The
// indices refer to the same `stars` vector throughout, so it must not be reordered between the
// index, the choice and `place_stars`. The reach passed here widens the view, so that a star
// centred off the chart keeps its sector if its square reaches in.
std::vector<int32_t> sectors_to_look_at(const StarSelection& selection,
                                        const std::vector<Star>& stars, const SectorIndex& index) {
  const double reach =
      largest_mark_reach_px(stars, selection.magnitude_limit, selection.view.width_px);
  return sectors_in_view(index.grid(), selection.view, reach);
}

std::vector<uint32_t> stars_to_place(const StarSelection& selection, const std::vector<Star>& stars,
                                     const SectorIndex& index) {
  if (!selection.cull) {
    std::vector<uint32_t> all(stars.size());
    std::iota(all.begin(), all.end(), 0u);
    return all;
  }
  return index.stars_in(sectors_to_look_at(selection, stars, index));
}

std::size_t place_stars(const StarSelection& selection, const std::vector<Star>& stars,
                        const std::vector<uint32_t>& chosen, std::vector<PlacedStar>& placed) {
  const ChartView& view = selection.view;
  placed.clear();
  std::size_t projected = 0;
  for (const uint32_t i : chosen) {
    const Star& star = stars[i];
    // With culling off the indices cover stars of every magnitude, so the limit is applied here; a
    // star exactly at it stays.
    if (star.magnitude > selection.magnitude_limit) continue;
    ++projected;
    const ChartPoint p = chart_position(view, star.ra_hours, star.dec_degrees);
    const double half = star_half_size_px(star.magnitude, view.width_px);
    // Edges count as touching: a square of half side 8 centred at x = -8 is kept.
    const bool touches = std::isfinite(p.x) && std::isfinite(p.y) && p.x + half >= 0.0 &&
                         p.x - half <= view.width_px && p.y + half >= 0.0 &&
                         p.y - half <= view.height_px;
    if (touches) {
      placed.push_back({p, half, star_intensity(star.magnitude)});
    }
  }
  return projected;
}

}  // namespace skychart
