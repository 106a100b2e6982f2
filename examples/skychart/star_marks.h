// SPDX-License-Identifier: MIT
// How big a star's mark is: brighter stars get bigger squares.
#ifndef SKYCHART_STAR_MARKS_H
#define SKYCHART_STAR_MARKS_H

#include <vector>

#include "star_catalog.h"

namespace skychart {

// Half side, in pixels, of the square drawn for a star of `magnitude` on a
// chart `chart_width_px` wide that shows stars down to `magnitude_limit`.
// Grows faster than linearly as the magnitude falls (brightens), from about
// two pixels for the faintest stars shown, and scales with the chart's width.
double star_half_size_px(double magnitude, double magnitude_limit, int chart_width_px);

// How far from the image of its star any drawn square can reach: half the
// diagonal of the largest mark among the stars.
double largest_mark_reach_px(const std::vector<Star>& stars, double magnitude_limit,
                             int chart_width_px);

// Brightness of a mark from 0 to 1: the faintest stars are dimmer, not only
// smaller, so that the sky does not fill with equal grey dots.
double star_intensity(double magnitude, double magnitude_limit);

}  // namespace skychart

#endif  // SKYCHART_STAR_MARKS_H
