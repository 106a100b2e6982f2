// SPDX-License-Identifier: MIT
#include "star_marks.h"

#include <algorithm>
#include <cmath>

namespace skychart {

// Sizes and dims marks by magnitudes above the limit, so one star's mark changes with the limit.
// At limit 6.5, magnitude 4.5 on 1200 pixels gives 2 + 1 + 1 = 4.
double star_half_size_px(double magnitude, double magnitude_limit, int chart_width_px) {
  const double scale = chart_width_px / 1200.0;
  const double steps = std::max(0.0, magnitude_limit - magnitude);
  return scale * (2.0 + 0.5 * steps + 0.25 * steps * steps);
}

double largest_mark_reach_px(const std::vector<Star>& stars, double magnitude_limit,
                             int chart_width_px) {
  // Starting at the limit gives an empty list the faintest mark's reach.
  double brightest = magnitude_limit;
  for (const Star& s : stars) brightest = std::min(brightest, s.magnitude);
  return star_half_size_px(brightest, magnitude_limit, chart_width_px) * std::sqrt(2.0);
}

double star_intensity(double magnitude, double magnitude_limit) {
  const double steps = magnitude_limit - magnitude;
  // Full brightness is reached three magnitudes above the limit.
  return std::clamp(0.55 + 0.15 * steps, 0.55, 1.0);
}

}  // namespace skychart
