// SPDX-License-Identifier: MIT
// Points of the sphere as unit vectors, made from degrees so that the
// polygon rule's decisions hold to the last bit where they can: sines and
// cosines reduced exactly to within 45 degrees first (exact at multiples of
// 90, so a pole is exactly (0, 0, +-1)), longitude comparisons made without
// rounding, and the difference of two points, or of a point and another's
// antipode, to full relative precision however close they are.
#ifndef TESMOR_GRID_SPHERE_POINTS_H
#define TESMOR_GRID_SPHERE_POINTS_H

#include <algorithm>
#include <cmath>

#include "arith.h"

namespace tesmor::grid {

struct Vec {
  double x, y, z;
};
inline Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec operator*(double k, Vec a) { return {k * a.x, k * a.y, k * a.z}; }
inline double dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec cross(Vec a, Vec b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// Length, scaled first so that tiny vectors neither underflow nor lose bits.
inline double norm(Vec a) {
  const double big = std::max({std::fabs(a.x), std::fabs(a.y), std::fabs(a.z)});
  if (big == 0.0 || !std::isfinite(big)) return big;
  const Vec s = (1.0 / big) * a;
  return big * std::sqrt(dot(s, s));
}
inline Vec unit(Vec a) {
  const double big = std::max({std::fabs(a.x), std::fabs(a.y), std::fabs(a.z)});
  const Vec s = (1.0 / big) * a;
  return (1.0 / std::sqrt(dot(s, s))) * s;
}

struct SinCos {
  double sin, cos;
};
// sin and cos of x degrees: x = r + 90 q exactly (|r| <= 45), then the
// quadrant's swap and signs.
inline SinCos sincos_deg(double x) {
  int q = 0;
  const double r = std::remquo(x, 90.0, &q);
  const double rr = tesmor::radians_from_degrees(r);
  const double s = std::sin(rr);
  const double c = std::cos(rr);
  switch (q & 3) {
    case 0:
      return {s, c};
    case 1:
      return {c, -s};
    case 2:
      return {-s, -c};
    default:
      return {-c, s};
  }
}

inline Vec point_of(double lon_deg, double lat_deg) {
  const SinCos lon = sincos_deg(lon_deg);
  const SinCos lat = sincos_deg(lat_deg);
  return {lat.cos * lon.cos, lat.cos * lon.sin, lat.sin};
}

inline bool is_pole_lat(double lat_deg) { return lat_deg == 90.0 || lat_deg == -90.0; }

// Longitudes here are in [0, 360). Whether lon_deg lies strictly east of
// from_deg by less than 180 degrees, that is sin(lon - from) > 0, decided
// without rounding (x - 180 is exact for x in [90, 360]).
inline bool east_of(double lon_deg, double from_deg) {
  if (lon_deg == from_deg) return false;
  if (lon_deg > from_deg) return lon_deg < 180.0 || lon_deg - 180.0 < from_deg;
  return from_deg >= 180.0 && lon_deg < from_deg - 180.0;
}

// Whether two longitudes are exactly 180 degrees apart.
inline bool opposite_lons(double a_deg, double b_deg) {
  return (a_deg >= 180.0 && a_deg - 180.0 == b_deg) || (b_deg >= 180.0 && b_deg - 180.0 == a_deg);
}

// to_deg - from_deg (plus 180 for antipode), reduced to [-180, 180], to the
// rounding of the result however small it is: the subtraction's own error
// is carried (two-sum) past the exact shifts by 180 and 360.
inline double lon_delta_deg(double to_deg, double from_deg, bool antipode) {
  const double s = to_deg - from_deg;
  const double to_part = s + from_deg;
  const double from_part = to_part - s;
  const double error = (to_deg - to_part) + (from_part - from_deg);
  double x = s;
  if (antipode) x = x >= 0.0 ? x - 180.0 : x + 180.0;
  if (x > 180.0) x -= 360.0;
  if (x < -180.0) x += 360.0;
  return x + error;
}

// p(lon2, lat2) - p(lon1, lat1), or -p(lon2, lat2) - p(lon1, lat1) for
// antipode, from the half-differences of the angles: full relative
// precision however close the two points are.
inline Vec difference_of(double lon1_deg, double lat1_deg, double lon2_deg, double lat2_deg,
                         bool antipode) {
  const double dlon = lon_delta_deg(lon2_deg, lon1_deg, antipode);
  const double lat2 = antipode ? -lat2_deg : lat2_deg;
  const double half_dlat = (lat2 - lat1_deg) / 2.0;
  const SinCos dphi = sincos_deg(half_dlat);
  const SinCos phi = sincos_deg(lat1_deg + half_dlat);
  const SinCos dlam = sincos_deg(dlon / 2.0);
  const SinCos lam = sincos_deg(lon1_deg + dlon / 2.0);
  const double a = phi.sin * dphi.sin;  // (cos lat1 - cos lat2) / 2
  const double b = phi.cos * dphi.cos;  // (cos lat1 + cos lat2) / 2
  return {-2.0 * (a * lam.cos * dlam.cos + b * lam.sin * dlam.sin),
          2.0 * (b * lam.cos * dlam.sin - a * lam.sin * dlam.cos), 2.0 * phi.cos * dphi.sin};
}

}  // namespace tesmor::grid

#endif  // TESMOR_GRID_SPHERE_POINTS_H
