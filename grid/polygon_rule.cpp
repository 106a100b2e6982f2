// SPDX-License-Identifier: MIT
#include "polygon_rule.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>

#include "grid_lines.h"

namespace tesmor::grid {

namespace {

// Two points within this chord (1e-9 degrees, in radians) are one point.
const double kSameChord = tesmor::radians_from_degrees(1e-9);

// The point just beside the middle of the larger polygons' reference edge
// lies this fraction of the edge's length off it.
constexpr double kBesideFraction = 1e-6;

RuleVertex vertex_of(double lon_deg, double lat_deg) {
  const double lon = reduce_lon_deg(lon_deg);
  return {lon, lat_deg, point_of(lon, lat_deg)};
}

bool same_point(const RuleVertex& a, const RuleVertex& b) {
  return norm(difference_of(a.lon_deg, a.lat_deg, b.lon_deg, b.lat_deg, false)) <= kSameChord;
}

bool nearly_antipodal(const RuleVertex& a, const RuleVertex& b) {
  return norm(difference_of(a.lon_deg, a.lat_deg, b.lon_deg, b.lat_deg, true)) <= kSameChord;
}

// a x b from the difference b - a, or from -b - a for an edge longer than
// 90 degrees: a x b = a x (b - a) = -a x (-b - a). The difference is exact
// to its last bits, so the normal is too, for short and for nearly
// half-circle edges alike.
RuleEdge edge_of(const RuleVertex& a, const RuleVertex& b) {
  const bool long_edge = dot(a.p, b.p) < 0.0;
  const Vec d = difference_of(a.lon_deg, a.lat_deg, b.lon_deg, b.lat_deg, long_edge);
  const Vec n = long_edge ? -1.0 * cross(a.p, d) : cross(a.p, d);
  RuleEdge e{a, b, unit(n), std::atan2(norm(n), dot(a.p, b.p)), false, false};
  if (!is_pole_lat(a.lat_deg) && !is_pole_lat(b.lat_deg) && opposite_lons(a.lon_deg, b.lon_deg)) {
    e.through_north = a.lat_deg + b.lat_deg > 0.0;
    e.through_south = a.lat_deg + b.lat_deg < 0.0;
  }
  return e;
}

// Signed turn at a vertex from the edge in to the edge out, left positive.
double turn_at(const RuleEdge& in, const RuleEdge& out) {
  return std::atan2(dot(cross(in.normal, out.normal), out.a.p), dot(in.normal, out.normal));
}

}  // namespace

PolygonStatus PolygonRule::build(const double* lons_deg, const double* lats_deg,
                                 const int64_t* part_counts, int64_t parts) {
  edges_.clear();
  std::vector<RuleVertex> ring;
  Vec sum{0.0, 0.0, 0.0};
  size_t first_ring_edges = 0;
  int64_t offset = 0;
  for (int64_t part = 0; part < parts; ++part) {
    ring.clear();
    for (int64_t i = offset; i < offset + part_counts[part]; ++i) {
      const RuleVertex v = vertex_of(lons_deg[i], lats_deg[i]);
      if (ring.empty() || !same_point(ring.back(), v)) ring.push_back(v);
    }
    offset += part_counts[part];
    while (ring.size() > 1 && same_point(ring.back(), ring.front())) ring.pop_back();
    if (ring.size() < 3) return PolygonStatus::kTooFewVertices;
    for (size_t i = 0; i < ring.size(); ++i) {
      const RuleVertex& a = ring[i];
      const RuleVertex& b = ring[(i + 1) % ring.size()];
      if (nearly_antipodal(a, b)) return PolygonStatus::kHalfCircleEdge;
      edges_.push_back(edge_of(a, b));
      sum = sum + a.p;
    }
    if (part == 0) first_ring_edges = edges_.size();
  }
  if (edges_.size() > UINT32_MAX) throw std::bad_alloc();

  bool fits = norm(sum) > 0.0;
  for (const RuleEdge& e : edges_) fits = fits && dot(e.a.p, sum) > 0.0;
  if (fits) {
    // The pole on the far side of the mean (either where it lies on the
    // hemisphere's edge) is outside, and no edge reaches it.
    ray_north_ = sum.z < 0.0;
    pole_parity_ = false;
    index_edges();
    return PolygonStatus::kOk;
  }

  // A larger polygon: the outside point beside the first ring's longest edge.
  ray_north_ = true;
  index_edges();
  double turn = 0.0;
  size_t longest = 0;
  for (size_t i = 0; i < first_ring_edges; ++i) {
    turn += turn_at(edges_[(i + first_ring_edges - 1) % first_ring_edges], edges_[i]);
    if (edges_[i].length_rad > edges_[longest].length_rad) longest = i;
  }
  const RuleEdge& e = edges_[longest];
  const Vec toward_b = cross(e.normal, e.a.p);
  const double half = e.length_rad / 2.0;
  const Vec middle = std::cos(half) * e.a.p + std::sin(half) * toward_b;
  // Positive turning: the left part is the smaller, so outside is right.
  const double side = turn > 0.0 ? -1.0 : 1.0;
  const double off = kBesideFraction * e.length_rad;
  const Vec o = unit(std::cos(off) * middle + (side * std::sin(off)) * e.normal);
  const double o_lon = reduce_lon_deg(std::atan2(o.y, o.x) * kDegPerRad);
  const double o_lat = std::atan2(o.z, std::hypot(o.x, o.y)) * kDegPerRad;
  pole_parity_ = ray_parity(o_lon, o_lat, point_of(o_lon, o_lat));
  return PolygonStatus::kOk;
}

void PolygonRule::index_edges() {
  pole_lons_deg_.clear();
  std::vector<uint32_t> general;
  std::vector<double> starts, widths;
  for (size_t i = 0; i < edges_.size(); ++i) {
    const RuleEdge& e = edges_[i];
    const double pole = ray_north_ ? 90.0 : -90.0;
    if (is_pole_lat(e.a.lat_deg) || is_pole_lat(e.b.lat_deg)) {
      // Along the meridian of the other end: only its end at the rays'
      // pole counts, by the side of the ray it leaves the pole on.
      if (e.a.lat_deg == pole) pole_lons_deg_.push_back(e.b.lon_deg);
      if (e.b.lat_deg == pole) pole_lons_deg_.push_back(e.a.lon_deg);
      continue;
    }
    if (e.a.lon_deg == e.b.lon_deg) continue;  // on a meridian: never crossed
    if (e.through_north || e.through_south) {
      if (e.through_north == ray_north_) {
        pole_lons_deg_.push_back(e.a.lon_deg);
        pole_lons_deg_.push_back(e.b.lon_deg);
      }
      continue;
    }
    const double delta = lon_delta_deg(e.b.lon_deg, e.a.lon_deg, false);
    general.push_back(static_cast<uint32_t>(i));
    starts.push_back(delta > 0.0 ? e.a.lon_deg : e.b.lon_deg);
    widths.push_back(std::fabs(delta));
  }
  std::sort(pole_lons_deg_.begin(), pole_lons_deg_.end());

  // As many buckets as keep the lists within a few entries an edge.
  size_t buckets = 4096;
  auto span_of = [&](size_t k, double width_deg, int64_t& first, int64_t& last) {
    first = static_cast<int64_t>(std::floor(starts[k] / width_deg)) - 1;
    last = static_cast<int64_t>(std::floor((starts[k] + widths[k]) / width_deg)) + 1;
  };
  while (buckets > 1) {
    const double width = 360.0 / static_cast<double>(buckets);
    size_t total = 0;
    for (size_t k = 0; k < general.size(); ++k) {
      int64_t first, last;
      span_of(k, width, first, last);
      total += static_cast<size_t>(std::min<int64_t>(last - first + 1, buckets));
    }
    if (total <= 16 * general.size() + 4096) break;
    buckets /= 2;
  }
  bucket_width_deg_ = 360.0 / static_cast<double>(buckets);
  bucket_start_.assign(buckets + 1, 0);
  const int64_t b = static_cast<int64_t>(buckets);
  auto for_buckets = [&](size_t k, auto&& visit) {
    int64_t first, last;
    span_of(k, bucket_width_deg_, first, last);
    if (last - first + 1 >= b) {
      first = 0;
      last = b - 1;
    }
    for (int64_t j = first; j <= last; ++j) visit(static_cast<size_t>(((j % b) + b) % b));
  };
  for (size_t k = 0; k < general.size(); ++k) {
    for_buckets(k, [&](size_t j) { ++bucket_start_[j + 1]; });
  }
  for (size_t j = 0; j < buckets; ++j) bucket_start_[j + 1] += bucket_start_[j];
  bucket_edges_.assign(bucket_start_[buckets], 0);
  std::vector<uint32_t> fill(bucket_start_.begin(), bucket_start_.end() - 1);
  for (size_t k = 0; k < general.size(); ++k) {
    for_buckets(k, [&](size_t j) { bucket_edges_[fill[j]++] = general[k]; });
  }
}

size_t PolygonRule::bucket_of(double lon_deg) const {
  const size_t buckets = bucket_start_.size() - 1;
  const double k = std::floor(lon_deg / bucket_width_deg_);
  return std::min(buckets - 1, static_cast<size_t>(std::max(0.0, k)));
}

// Whether an edge that crosses meridians meets the ray from the point
// (lon_deg, lat_deg; p) along its meridian to the rays' pole. Sides of the
// meridian's plane are sin(lon - lon_deg) > 0 (east) or not, so that a
// vertex on the plane counts once with the edges on its west.
bool PolygonRule::crosses(const RuleEdge& e, double lon_deg, double lat_deg, Vec p) const {
  const bool a_east = east_of(e.a.lon_deg, lon_deg);
  const bool b_east = east_of(e.b.lon_deg, lon_deg);
  if (a_east == b_east) return false;
  const RuleVertex* on_plane = nullptr;
  if (!a_east && !east_of(lon_deg, e.a.lon_deg)) on_plane = &e.a;
  if (!b_east && !east_of(lon_deg, e.b.lon_deg)) on_plane = &e.b;
  if (on_plane != nullptr) {
    // The crossing is that vertex: on the ray's half of the meridian circle
    // only at the point's own longitude.
    if (on_plane->lon_deg != lon_deg) return false;
    return ray_north_ ? on_plane->lat_deg > lat_deg : on_plane->lat_deg < lat_deg;
  }
  // Ends strictly on either side: the edge runs the short way from one to
  // the other, through the point's half of the circle or the opposite one.
  const bool through_own_half =
      a_east ? east_of(e.a.lon_deg, e.b.lon_deg) : east_of(e.b.lon_deg, e.a.lon_deg);
  if (!through_own_half) return false;
  // Crossed between the point and the pole where they lie on opposite sides
  // of the edge's great circle; the pole's side is the sign of +-normal.z,
  // that of sin(lon_b - lon_a), exactly.
  const double side = dot(e.normal, p);
  if (side == 0.0) return false;
  const bool pole_left = ray_north_ == east_of(e.b.lon_deg, e.a.lon_deg);
  return (side > 0.0) != pole_left;
}

bool PolygonRule::ray_parity(double lon_deg, double lat_deg, Vec p) const {
  bool parity = false;
  const size_t k = bucket_of(lon_deg);
  for (uint32_t i = bucket_start_[k]; i < bucket_start_[k + 1]; ++i) {
    parity ^= crosses(edges_[bucket_edges_[i]], lon_deg, lat_deg, p);
  }
  // Edges that leave the pole: the ray, arriving there along lon_deg and
  // going on along longitude 0 (just west of it), passes those between.
  const auto passed = std::upper_bound(pole_lons_deg_.begin(), pole_lons_deg_.end(), lon_deg) -
                      pole_lons_deg_.begin();
  return parity ^ ((passed & 1) != 0);
}

bool PolygonRule::contains(double lon_deg, double lat_deg) const {
  const double lon = reduce_lon_deg(lon_deg);
  return ray_parity(lon, lat_deg, point_of(lon, lat_deg)) != pole_parity_;
}

bool PolygonRule::holds_pole(bool north) const {
  const double pole = north ? 90.0 : -90.0;
  for (const RuleEdge& e : edges_) {
    if (e.a.lat_deg == pole || (north ? e.through_north : e.through_south)) return true;
  }
  return contains(0.0, pole);
}

}  // namespace tesmor::grid
