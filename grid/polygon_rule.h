// SPDX-License-Identifier: MIT
// The polygon rule, the one definition of a polygon's region that its cover
// and its point test share.
//
// A polygon is one or more rings of vertices joined by great-circle arcs,
// each ring's last vertex back to its first. Each ring is cleaned first: a
// vertex within 1e-9 degrees of the one kept before it counts once, and so
// does a last vertex within that of the first (a closed ring). A ring left
// with fewer than 3 vertices, or an edge whose ends are within 1e-9 degrees
// of antipodal, makes no polygon.
//
// The edges split the sphere into faces, and crossing an edge flips between
// two classes of them (even-odd, across all rings). The region is one class:
//   - vertices all in the open hemisphere about their mean: the class that
//     does not hold that hemisphere's far side (the even-odd region of the
//     gnomonic picture about the mean);
//   - otherwise: the class that does not hold a point just beside the middle
//     of the first ring's longest edge, on the side the first ring's turning
//     puts outside; for a ring that does not cross itself, the smaller part.
//
// The point test counts the edges crossed along the point's meridian to a
// pole of known class. Longitudes are compared exactly, so the side of a
// meridian edge is decided however near the point is, and a vertex on the
// meridian counts once; a point within about 1e-15 radians of another edge
// may fall either way.
#ifndef TESMOR_GRID_POLYGON_RULE_H
#define TESMOR_GRID_POLYGON_RULE_H

#include <cstdint>
#include <vector>

#include "sphere_points.h"

namespace tesmor::grid {

struct RuleVertex {
  double lon_deg;  // in [0, 360)
  double lat_deg;
  Vec p;
};

struct RuleEdge {
  RuleVertex a, b;
  Vec normal;          // unit, along a x b: the left of a -> b is normal . x > 0
  double length_rad;   // 0 to below pi
  bool through_north;  // passes a pole between its ends (longitudes exactly
  bool through_south;  // 180 degrees apart)
};

enum class PolygonStatus { kOk, kTooFewVertices, kHalfCircleEdge };

class PolygonRule {
 public:
  // Rings of part_counts[i] vertices each, one after the other in lons_deg
  // and lats_deg (finite; latitudes in [-90, 90], checked by the caller).
  PolygonStatus build(const double* lons_deg, const double* lats_deg, const int64_t* part_counts,
                      int64_t parts);

  // Whether a point (any finite longitude, latitude in [-90, 90]) is in the
  // region.
  bool contains(double lon_deg, double lat_deg) const;

  // Whether the region, its edges included, holds a pole.
  bool holds_pole(bool north) const;

  const std::vector<RuleEdge>& edges() const { return edges_; }

 private:
  bool crosses(const RuleEdge& e, double lon_deg, double lat_deg, Vec p) const;
  bool ray_parity(double lon_deg, double lat_deg, Vec p) const;
  void index_edges();
  size_t bucket_of(double lon_deg) const;

  std::vector<RuleEdge> edges_;
  bool ray_north_ = false;    // rays run north along meridians (else south)
  bool pole_parity_ = false;  // the class of the rays' pole, as ray_parity reckons it
  // Edges that cross meridians, by longitude bucket: those of bucket k are
  // bucket_edges_[bucket_start_[k] .. bucket_start_[k + 1]).
  std::vector<uint32_t> bucket_start_;
  std::vector<uint32_t> bucket_edges_;
  double bucket_width_deg_ = 360.0;
  // Longitudes of the edges that leave the rays' pole (one per edge end
  // there), sorted.
  std::vector<double> pole_lons_deg_;
};

}  // namespace tesmor::grid

#endif  // TESMOR_GRID_POLYGON_RULE_H
