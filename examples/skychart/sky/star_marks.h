// SPDX-License-Identifier: MIT
// How a star is marked: size and brightness follow its magnitude on one
// fixed scale, whatever the faintest magnitude drawn, so that a star looks
// the same on every chart of the same width and each whole magnitude from
// -1 to 6 is told apart.
#ifndef SKYCHART_STAR_MARKS_H
#define SKYCHART_STAR_MARKS_H

#include <vector>

#include "star_catalog.h"

namespace skychart {

// Magnitude at and beyond which every star gets the smallest, dimmest mark:
// a little fainter than the faintest star of the bundled catalogue.
inline constexpr double kFaintestMarkedMagnitude = 8.0;

// Half side, in pixels, of the square drawn for a star of `magnitude` on a
// chart `chart_width_px` wide: from 1.5 pixels (at 1200 pixels wide) for
// the faintest, growing faster than linearly as the star brightens, and in
// proportion to the chart's width.
double star_half_size_px(double magnitude, int chart_width_px);

// Radius, in pixels, of the disc that a star's mark shows: 0.6 times its
// half side, where the sprite's glow has fallen to a sixth of its peak.
double star_disc_radius_px(double magnitude, int chart_width_px);

// How far from the image of its star any drawn square can reach: half the
// diagonal of the largest mark among the stars no fainter than the limit.
double largest_mark_reach_px(const std::vector<Star>& stars, double magnitude_limit,
                             int chart_width_px);

// Brightness of a mark, from 0.35 for the faintest to 1 at magnitude -1.5
// and brighter.
double star_intensity(double magnitude);

}  // namespace skychart

#endif  // SKYCHART_STAR_MARKS_H
