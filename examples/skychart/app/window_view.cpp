// SPDX-License-Identifier: MIT
#include "window_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace skychart {

// Turns pointer and wheel input into a new view, and a view into text, without keeping any state.
// A drag is always measured from the view at its start, so rounding does not pile up over many
// pointer moves.
ChartView dragged_view(const ChartView& start, ChartPoint from, ChartPoint to) {
  const ChartPoint new_centre{0.5 * start.width_px - (to.x - from.x),
                              0.5 * start.height_px - (to.y - from.y)};
  const SkyPoint sky = sky_position(start, new_centre);
  ChartView view = start;
  view.centre_ra_hours = sky.ra_hours;
  view.centre_dec_degrees = std::clamp(sky.dec_degrees, -90.0, 90.0);
  return view;
}

// Two notches at 60 degrees give 60 / 1.5625 = 38.4; negative notches widen the field.
double zoomed_fov_degrees(double fov_degrees, double notches) {
  return std::clamp(fov_degrees / std::pow(kZoomPerNotch, notches), kMinFovDegrees, kMaxFovDegrees);
}

std::string window_title(const ChartView& view) {
  // Rounding comes before the split so that the minutes never print as 60.0: 5.9999 h becomes
  // 360.0 minutes, shown as 6h00.0m. The remainder by 24 likewise turns a rounded 24h into 0h.
  const double minutes = std::round(view.centre_ra_hours * 600.0) / 10.0;  // tenths of a minute
  const int hours = static_cast<int>(minutes / 60.0) % 24;
  const double rest = minutes - 60.0 * std::floor(minutes / 60.0);
  char text[128];
  std::snprintf(text, sizeof text, "skychart: RA %dh%04.1fm, Dec %+.1f\xc2\xb0, field %.1f\xc2\xb0",
                hours, rest, view.centre_dec_degrees, view.fov_degrees);
  return text;
}

std::string view_report(const ChartOptions& options) {
  const ChartView& view = options.view;
  char text[256];
  // 17 significant digits let a double be read back exactly.
  std::snprintf(text, sizeof text,
                "view ra=%.17g dec=%.17g fov=%.17g sky-grid=%d grid=%d figures=%d names=%d "
                "legend=%d",
                view.centre_ra_hours, view.centre_dec_degrees, view.fov_degrees,
                options.sky_grid ? 1 : 0, options.grid_overlay ? 1 : 0, options.figures ? 1 : 0,
                options.star_names, options.legend ? 1 : 0);
  return text;
}

}  // namespace skychart
