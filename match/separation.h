// SPDX-License-Identifier: MIT
// The separation rule: the angle between two points of the sphere given in
// degrees, the one value every match and separation of the package reports.
//
//   u, v = unit vectors (cos lat cos lon, cos lat sin lon, sin lat), from
//          sincos_deg (exact reduction in degrees)
//   separation_deg = atan2(|u x v|, u . v) in degrees, 0 to 180
//
// Vincenty's form of the angle: accurate at every distance, with no
// cancellation at 0 or 180 degrees. Rounded step by step as written, with no
// fused multiply-add, so the result is the same on every CPU:
//   - symmetric, bit for bit: separation(a, b) == separation(b, a);
//   - 0 exactly for the same point: the same coordinates, longitudes 360
//     degrees apart, or a pole at any longitude;
//   - NaN where a coordinate is NaN or infinite.
#ifndef TESMOR_MATCH_SEPARATION_H
#define TESMOR_MATCH_SEPARATION_H

#include <cmath>

#include "degree_trig.h"

namespace tesmor::match {

struct UnitVector {
  double x;
  double y;
  double z;
};

inline UnitVector unit_vector_of(const SinCos& lon, const SinCos& lat) {
  return {lat.cos * lon.cos, lat.cos * lon.sin, lat.sin};
}

inline UnitVector unit_vector(double lon_deg, double lat_deg) {
  return unit_vector_of(sincos_deg(lon_deg), sincos_deg(lat_deg));
}

// The same for angles below a turn in size, with no branch.
inline UnitVector unit_vector_within_turn(double lon_deg, double lat_deg) {
  return unit_vector_of(sincos_deg_within_turn(lon_deg), sincos_deg_within_turn(lat_deg));
}

inline double separation_deg(const UnitVector& a, const UnitVector& b) {
  double cx = a.y * b.z - a.z * b.y;
  double cy = a.z * b.x - a.x * b.z;
  double cz = a.x * b.y - a.y * b.x;
  double cross2 = cx * cx + cy * cy + cz * cz;
  double scale = 1.0;
  // Points closer than about 1e-150 rad: the squares would underflow, so
  // the cross product is scaled by a power of two (exact) first.
  if (cross2 < 0x1p-600) {
    cx *= 0x1p600;
    cy *= 0x1p600;
    cz *= 0x1p600;
    cross2 = cx * cx + cy * cy + cz * cz;
    scale = 0x1p-600;
  }
  const double sine = std::sqrt(cross2) * scale;
  const double cosine = a.x * b.x + a.y * b.y + a.z * b.z;
  return angle_deg(sine, cosine);
}

inline double separation_deg(double lon1_deg, double lat1_deg, double lon2_deg, double lat2_deg) {
  return separation_deg(unit_vector(lon1_deg, lat1_deg), unit_vector(lon2_deg, lat2_deg));
}

}  // namespace tesmor::match

#endif  // TESMOR_MATCH_SEPARATION_H
