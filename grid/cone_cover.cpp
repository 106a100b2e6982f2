// SPDX-License-Identifier: MIT
// Cover of a spherical cap. Within one band the cap's longitudes at each
// latitude form an interval centred on the cap's own longitude, so the
// band's share of the cap is the widest of them: the half-width is taken at
// the band's edges and, where it lies inside the band, at the latitude where
// the cap is widest.
#include <algorithm>
#include <cmath>

#include "arith.h"
#include "covers.h"

namespace tesmor::grid {

namespace {

double rad(double deg) { return tesmor::radians_from_degrees(deg); }

// Half-width in longitude (degrees, 0 to 180) of the cap of radius r about
// latitude lat0 along the latitude phi; negative where phi misses the cap.
// From the haversine law, hav(dlon) = t with
//   t     = sin((r + d)/2) sin((r - d)/2) / (cos lat0 cos phi),  d = phi - lat0
//   1 - t = cos((s + r)/2) cos((s - r)/2) / (cos lat0 cos phi),  s = phi + lat0
// and dlon = 2 atan2(sqrt t, sqrt(1 - t)): products of sines, no
// cancellation, and the cosines in the denominators cancel, so that it holds
// at the poles too. Whole circle where 1 - t <= 0.
double half_width_deg(double phi, double lat0, double r) {
  const double d = phi - lat0;
  const double s = phi + lat0;
  const double a = std::sin(rad((r + d) / 2.0)) * std::sin(rad((r - d) / 2.0));
  if (a < 0.0) return -1.0;
  const double b = std::cos(rad((s + r) / 2.0)) * std::cos(rad((s - r) / 2.0));
  if (b <= 0.0) return 180.0;
  return 2.0 * std::atan2(std::sqrt(a), std::sqrt(b)) * kDegPerRad;
}

}  // namespace

void cover_cone(Cover& cover, const Grid& grid, double lon_deg, double lat_deg, double radius_deg) {
  // The radius grows by the margin; the latitude range follows from it.
  const double r = radius_deg + kLatMarginDeg;
  const double lo = std::max(-90.0, lat_deg - r - kLatMarginDeg);
  const double hi = std::min(90.0, lat_deg + r + kLatMarginDeg);
  const BandRange bands = add_latitudes(cover, grid, lo, hi);
  if (bands.first > bands.last) return;

  // Latitude of the cap's widest extent, where there is one: sin phi =
  // sin lat0 / cos r (a cap that holds a pole widens all the way to it).
  const double sin_lat0 = std::sin(rad(lat_deg));
  const double cos_r = std::cos(rad(r));
  const bool has_widest = std::fabs(sin_lat0) < std::fabs(cos_r);
  const double widest = has_widest ? std::asin(sin_lat0 / cos_r) * kDegPerRad : 0.0;

  // Each band edge's half-width serves the bands on both sides of it. The
  // edges are asin((n - b) / n), a few ulps from where the module puts them:
  // the radius margin covers that, as every point within a few ulps of the
  // edge lies in the widened cap there.
  double edge = bands.grid_hi_deg;
  double edge_h = half_width_deg(edge, lat_deg, r);
  for (int32_t b = bands.first; b <= bands.last; ++b) {
    const double top = edge;
    const double top_h = edge_h;
    edge = std::max(bands.grid_lo_deg, approx_band_top_deg(b + 1, grid.n));
    edge_h = half_width_deg(edge, lat_deg, r);
    double h = std::max(top_h, edge_h);
    if (has_widest && widest > edge && widest < top) {
      h = std::max(h, half_width_deg(widest, lat_deg, r));
    }
    if (h < 0.0) h = 0.0;
    if (h >= 180.0) {
      cover.add_band(b);
    } else {
      cover.add_lons(b, lon_deg - h, lon_deg + h);
    }
  }
}

}  // namespace tesmor::grid
