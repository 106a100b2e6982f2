// SPDX-License-Identifier: MIT
#include "chart_view.h"

#include <cmath>

#include "tesmor.h"

namespace skychart {

namespace {

double centre_x(const ChartView& view) { return 0.5 * view.width_px; }
double centre_y(const ChartView& view) { return 0.5 * view.height_px; }

// The module's longitude of a right ascension: negated, see the header.
double chart_longitude_radians(double ra_hours) { return -radians_from_degrees(ra_hours * 15.0); }

}  // namespace

double radians_from_degrees(double degrees) { return degrees * kPi / 180.0; }
double degrees_from_radians(double radians) { return radians * 180.0 / kPi; }

ChartPoint chart_position(const ChartView& view, double ra_hours, double dec_degrees) {
  ChartPoint p{};
  tesmor_stereo(chart_longitude_radians(ra_hours), radians_from_degrees(dec_degrees),
                chart_longitude_radians(view.centre_ra_hours),
                radians_from_degrees(view.centre_dec_degrees),
                radians_from_degrees(view.fov_degrees), centre_x(view), centre_y(view), &p.x, &p.y);
  return p;
}

double chart_scale_px(const ChartView& view) {
  return centre_x(view) / std::tan(radians_from_degrees(view.fov_degrees) / 4.0);
}

double angle_within_px(const ChartView& view, double distance_px) {
  return 2.0 * std::atan(distance_px / chart_scale_px(view));
}

double half_diagonal_px(const ChartView& view) {
  return 0.5 * std::hypot(static_cast<double>(view.width_px), static_cast<double>(view.height_px));
}

SkyPoint sky_position(const ChartView& view, ChartPoint point) {
  // Distance and bearing from the centre of view, in the module's frame:
  // bearing 0 points up the chart, bearing pi/2 toward growing x.
  const double dx = point.x - centre_x(view);
  const double dy = point.y - centre_y(view);
  const double distance = angle_within_px(view, std::hypot(dx, dy));
  const double bearing = std::atan2(dx, -dy);

  // Step from the centre along the great circle, with vectors so that a
  // centre on a pole needs no special case: there "up" is the direction of
  // the meridian the module puts up (lon0 + pi from the north pole, lon0
  // from the south pole), which is where the local north vector points.
  const double lon0 = chart_longitude_radians(view.centre_ra_hours);
  const double lat0 = radians_from_degrees(view.centre_dec_degrees);
  const double sin_lat0 = std::sin(lat0), cos_lat0 = std::cos(lat0);
  // Centre, local north and local east (growing longitude), in a frame
  // turned so that the centre's meridian is longitude 0.
  const double centre[3] = {cos_lat0, 0.0, sin_lat0};
  const double north[3] = {-sin_lat0, 0.0, cos_lat0};
  const double east[3] = {0.0, 1.0, 0.0};
  const double along = std::cos(distance), across = std::sin(distance);
  const double cb = std::cos(bearing), sb = std::sin(bearing);
  double v[3];
  for (int i = 0; i < 3; ++i) {
    v[i] = centre[i] * along + (north[i] * cb + east[i] * sb) * across;
  }
  const double lon = lon0 + std::atan2(v[1], v[0]);
  const double lat = std::atan2(v[2], std::hypot(v[0], v[1]));

  double ra_hours = std::fmod(-degrees_from_radians(lon) / 15.0, 24.0);
  if (ra_hours < 0.0) ra_hours += 24.0;
  if (ra_hours >= 24.0) ra_hours = 0.0;
  return {ra_hours, degrees_from_radians(lat)};
}

}  // namespace skychart
