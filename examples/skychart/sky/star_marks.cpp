// SPDX-License-Identifier: MIT
#include "star_marks.h"

#include <algorithm>
#include <cmath>

namespace skychart {

namespace {

// Magnitudes brighter than the faintest marked one.
double steps_above_faintest(double magnitude) {
  return std::max(0.0, kFaintestMarkedMagnitude - magnitude);
}

}  // namespace

double star_half_size_px(double magnitude, int chart_width_px) {
  const double scale = chart_width_px / 1200.0;
  const double steps = steps_above_faintest(magnitude);
  return scale * (1.5 + 0.42 * steps + 0.13 * steps * steps);
}

double star_disc_radius_px(double magnitude, int chart_width_px) {
  return 0.6 * star_half_size_px(magnitude, chart_width_px);
}

double largest_mark_reach_px(const std::vector<Star>& stars, double magnitude_limit,
                             int chart_width_px) {
  double brightest = magnitude_limit;
  for (const Star& s : stars) brightest = std::min(brightest, s.magnitude);
  return star_half_size_px(brightest, chart_width_px) * std::sqrt(2.0);
}

double star_intensity(double magnitude) {
  // Falls slowly among the brightest stars and faster toward the faint end,
  // so that the bright ones stay bright and each magnitude still differs.
  const double fraction =
      std::clamp((magnitude + 1.5) / (kFaintestMarkedMagnitude + 1.5), 0.0, 1.0);
  return 1.0 - 0.65 * fraction * fraction;
}

}  // namespace skychart
