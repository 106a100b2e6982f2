// SPDX-License-Identifier: MIT
// Where the sky lands on the chart.
//
// Sky convention: the chart shows the sky as seen from inside the celestial
// sphere, north up and east (growing right ascension) to the left, so that
// constellations look as they do overhead. The module's projection sends
// growing longitude toward growing x, so right ascension goes in negated.
#ifndef SKYCHART_CHART_VIEW_H
#define SKYCHART_CHART_VIEW_H

#include "math_constants.h"

namespace skychart {

using tesmor_support::kPi;

struct ChartView {
  double centre_ra_hours;
  double centre_dec_degrees;
  double fov_degrees;  // angle across the width of the chart
  int width_px;
  int height_px;
};

struct ChartPoint {
  double x;  // pixels from the left edge
  double y;  // pixels from the top edge
};

struct SkyPoint {
  double ra_hours;
  double dec_degrees;
};

double radians_from_degrees(double degrees);
double degrees_from_radians(double radians);

// The image of a sky position. Non-finite for the point opposite the centre.
ChartPoint chart_position(const ChartView& view, double ra_hours, double dec_degrees);

// The sky position that lands on a chart point: the inverse of
// chart_position. RA comes back in [0, 24).
SkyPoint sky_position(const ChartView& view, ChartPoint point);

// Pixels from the centre of the chart to the image of a point 90 degrees
// away: a point at angle d from the centre lands tan(d / 2) times this far.
double chart_scale_px(const ChartView& view);

// Angle from the centre of view, in radians, within which every sky point
// lies whose image is at most `distance_px` from the chart's centre; pi or
// more when that circle reaches the point opposite the centre.
double angle_within_px(const ChartView& view, double distance_px);

// Half the diagonal of the chart: the farthest a pixel lies from its centre.
double half_diagonal_px(const ChartView& view);

}  // namespace skychart

#endif  // SKYCHART_CHART_VIEW_H
