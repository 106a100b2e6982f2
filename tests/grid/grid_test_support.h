// SPDX-License-Identifier: MIT
// Geometry for checking the grid library against the grid's definition and
// the module's point functions: unit vectors, angular distances, points
// sampled in regions, and each sector's extent from the definition alone
// (bands equal in the sine of latitude, columns 180/n wide).
#ifndef TESMOR_TESTS_GRID_GRID_TEST_SUPPORT_H
#define TESMOR_TESTS_GRID_GRID_TEST_SUPPORT_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "math_constants.h"
#include "tesmor.h"
#include "tesmor_grid.h"

namespace grid_test {

using tesmor_support::kPi;
inline double rad(double deg) { return deg * kPi / 180.0; }
inline double deg(double r) { return r * 180.0 / kPi; }

struct Vec {
  double x, y, z;
};
inline Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec operator*(double k, Vec a) { return {k * a.x, k * a.y, k * a.z}; }
inline double dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec cross(Vec a, Vec b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline Vec unit(Vec a) { return (1.0 / std::sqrt(dot(a, a))) * a; }
inline Vec vec(double lon_deg, double lat_deg) {
  return {std::cos(rad(lat_deg)) * std::cos(rad(lon_deg)),
          std::cos(rad(lat_deg)) * std::sin(rad(lon_deg)), std::sin(rad(lat_deg))};
}
struct LonLat {
  double lon, lat;
};
inline LonLat lonlat(Vec v) {
  v = unit(v);
  double lon = std::fmod(deg(std::atan2(v.y, v.x)) + 360.0, 360.0);
  if (lon >= 360.0) lon = 0.0;
  return {lon, deg(std::atan2(v.z, std::hypot(v.x, v.y)))};
}
// Angular distance in degrees, accurate for small and large angles.
inline double distance_deg(Vec a, Vec b) {
  return deg(std::atan2(std::sqrt(dot(cross(a, b), cross(a, b))), dot(a, b)));
}

// The sector number of a point as the module gives it (NaN limit: raw).
inline int32_t sector_at(double lon, double lat, double limit, int32_t n) {
  return std::isnan(limit) ? tesmor_getraws(lon, lat, n) : tesmor_getsect(lon, lat, limit, n);
}

// A sector's extent from the grid's definition, caps cut off.
struct Rect {
  double lon_min, lon_max, lat_min, lat_max;
};
inline Rect defined_rect(int32_t sector, double limit, int32_t n) {
  const bool caps = !std::isnan(limit) && limit < 90.0;
  // The caps as tesmor_getsect decides: the north cap above the limit, the
  // south cap below -limit among the rest, so at and below a negative limit.
  if (sector == 0) return {0, 360, std::max(limit, -90.0), 90};
  if (caps && sector == 4 * n * n + 1) return {0, 360, -90, std::min(-limit, limit)};
  const int32_t band = (sector - 1) / (2 * n);
  const int32_t column = (sector - 1) % (2 * n) + 1;
  Rect r{(column - 1) * 180.0 / n, column * 180.0 / n,
         deg(std::asin(static_cast<double>(n - band - 1) / n)),
         deg(std::asin(static_cast<double>(n - band) / n))};
  if (caps) {
    r.lat_max = std::min(r.lat_max, limit);
    r.lat_min = std::max(r.lat_min, -limit);
  }
  return r;
}

// Distance in degrees from a point to a longitude-latitude rectangle: the
// latitude gap where the point's meridian crosses the rectangle, otherwise
// the nearer of the two meridian edges (the nearest point of a parallel
// edge is one of its ends, which lie on them).
inline double distance_to_rect_deg(double lon, double lat, const Rect& r) {
  const double in_lon = std::fmod(lon - r.lon_min + 720.0, 360.0);
  if (in_lon <= r.lon_max - r.lon_min) {
    if (lat > r.lat_max) return lat - r.lat_max;
    if (lat < r.lat_min) return r.lat_min - lat;
    return 0.0;
  }
  const Vec p = vec(lon, lat);
  double best = 360.0;
  for (double edge : {r.lon_min, r.lon_max}) {
    // The meridian's point nearest p, clamped to the edge.
    const double dl = rad(lon - edge);
    double nearest = deg(std::atan2(std::sin(rad(lat)), std::cos(rad(lat)) * std::cos(dl)));
    nearest = std::clamp(nearest, r.lat_min, r.lat_max);
    best = std::min(best, distance_deg(p, vec(edge, nearest)));
    for (double corner : {r.lat_min, r.lat_max})
      best = std::min(best, distance_deg(p, vec(edge, corner)));
  }
  return best;
}

// Whether two closed longitude ranges (start, width) meet, modulo 360,
// allowing the tightness bound.
inline bool lons_meet(double a0, double aw, double b0, double bw) {
  const double d = std::fmod(b0 - a0 + 720.0, 360.0);
  return d <= aw + TESMOR_GRID_TIGHTNESS_DEG || 360.0 - d <= bw + TESMOR_GRID_TIGHTNESS_DEG;
}

// A point at distance d_deg from centre c in the direction az (radians).
inline Vec offset(Vec c, double d_deg, double az) {
  Vec e1 = cross(c, Vec{0.3, 0.5, 0.81});
  e1 = unit(e1);
  const Vec e2 = cross(c, e1);
  return std::cos(rad(d_deg)) * c + std::sin(rad(d_deg)) * (std::cos(az) * e1 + std::sin(az) * e2);
}

// Calls a cover function twice: once for the count, once for the sectors.
template <typename Call>
std::vector<int32_t> collect(Call call) {
  const int64_t count = call(nullptr, 0);
  if (count < 0) return {static_cast<int32_t>(count)};
  std::vector<int32_t> out(static_cast<size_t>(count));
  call(out.data(), count);
  return out;
}

inline std::vector<int32_t> cone(double lon, double lat, double r, double limit, int32_t n) {
  return collect([&](int32_t* out, int64_t cap) {
    return tesmor_grid_cone_sectors(lon, lat, r, limit, n, out, cap);
  });
}

inline bool contains(const std::vector<int32_t>& sorted, int32_t value) {
  return std::binary_search(sorted.begin(), sorted.end(), value);
}

}  // namespace grid_test

#endif  // TESMOR_TESTS_GRID_GRID_TEST_SUPPORT_H
