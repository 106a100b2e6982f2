// SPDX-License-Identifier: MIT
// Cover of a polygon's region (polygon_rule.h).
//
// The edges are split where they reach their northernmost or southernmost
// point, into pieces along which the latitude only rises or only falls. In
// each band the region's longitudes are those of the pieces inside the band
// together with the stretches of one band edge (a circle of latitude) that
// lie in the region: a meridian segment of the band that meets the region
// but none of its edges lies wholly in it, ends included. Along the circle,
// in and out alternate at each piece that crosses it; the point test of the
// rule settles which is which at the middle of the widest stretch, far from
// every crossing. A pole in the region is a point of every longitude, so
// the band that reaches it is taken whole.
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "covers.h"
#include "polygon_rule.h"

namespace tesmor::grid {

namespace {

double rad(double deg) { return tesmor::radians_from_degrees(deg); }

double lat_deg_of(Vec p) { return std::atan2(p.z, std::hypot(p.x, p.y)) * kDegPerRad; }

// An arc along which z only rises or only falls: p(t) = cos t a + sin t w,
// t from 0 to theta.
struct Piece {
  Vec a, b, normal, w;
  double theta;
  double lon_a_deg, lon_b_deg;  // a pole takes the other end's longitude
};

double lon_deg_of(Vec p, double fallback_deg) {
  if (p.x == 0.0 && p.y == 0.0) return fallback_deg;
  return std::atan2(p.y, p.x) * kDegPerRad;
}

// Ends with their longitudes (NAN for a pole, which takes the other's).
Piece make_piece(Vec a, double lon_a, Vec b, double lon_b, Vec normal) {
  Piece piece{a, b, normal, cross(normal, a), std::atan2(norm(cross(a, b)), dot(a, b)), 0, 0};
  piece.lon_a_deg = std::isnan(lon_a) ? lon_b : lon_a;
  piece.lon_b_deg = std::isnan(lon_b) ? piece.lon_a_deg : lon_b;
  return piece;
}

// Parameter where the piece reaches height z0 (which lies between its ends'
// heights, or nearly): z(t) = R cos(t - tau).
double crossing_t(const Piece& piece, double z0) {
  const double r = std::hypot(piece.a.z, piece.w.z);
  const double tau = std::atan2(piece.w.z, piece.a.z);
  const double alpha = std::acos(std::clamp(z0 / r, -1.0, 1.0));
  double best = 0.0;
  double best_miss = INFINITY;
  for (double t : {tau - alpha, tau + alpha}) {
    t = std::remainder(t, 2.0 * kPi);
    const double clamped = std::clamp(t, 0.0, piece.theta);
    const double miss = std::fabs(t - clamped);
    if (miss < best_miss) {
      best_miss = miss;
      best = clamped;
    }
  }
  return best;
}

double lon_at(const Piece& piece, double t) {
  if (t <= 0.0) return piece.lon_a_deg;
  if (t >= piece.theta) return piece.lon_b_deg;
  const Vec p = std::cos(t) * piece.a + std::sin(t) * piece.w;
  return lon_deg_of(p, piece.lon_a_deg);
}

// Longitudes of the piece between parameters t0 and t1: longitude changes
// monotonically along it, by less than 180 degrees.
std::pair<double, double> lon_span(const Piece& piece, double t0, double t1) {
  const double l0 = lon_at(piece, t0);
  const double l1 = lon_at(piece, t1);
  const double delta = std::remainder(l1 - l0, 360.0);
  return delta >= 0.0 ? std::pair{l0, l0 + delta} : std::pair{l0 + delta, l0};
}

double end_lon(const RuleVertex& v) { return is_pole_lat(v.lat_deg) ? NAN : v.lon_deg; }

}  // namespace

void cover_polygon(Cover& cover, const Grid& grid, const PolygonRule& rule) {
  // Pieces, and the region's range of latitudes.
  std::vector<Piece> pieces;
  double lat_lo = 90.0, lat_hi = -90.0;
  const Vec north{0.0, 0.0, 1.0};
  for (const RuleEdge& e : rule.edges()) {
    lat_lo = std::min(lat_lo, e.a.lat_deg);
    lat_hi = std::max(lat_hi, e.a.lat_deg);
    const Vec normal = e.normal;
    Vec split{0, 0, 0};
    bool has_split = false;
    if (e.through_north || e.through_south) {
      split = {0.0, 0.0, e.through_north ? 1.0 : -1.0};
      has_split = true;
    } else {
      const Vec toward_pole = north - normal.z * normal;
      if (norm(toward_pole) > 1e-300) {
        const Vec x0 = unit(toward_pole);
        for (const Vec& x : {x0, -1.0 * x0}) {
          if (dot(cross(e.a.p, x), normal) > 0.0 && dot(cross(x, e.b.p), normal) > 0.0) {
            split = x;
            has_split = true;
          }
        }
      }
    }
    if (has_split) {
      const double split_lon = lon_deg_of(split, NAN);
      pieces.push_back(make_piece(e.a.p, end_lon(e.a), split, split_lon, normal));
      pieces.push_back(make_piece(split, split_lon, e.b.p, end_lon(e.b), normal));
      lat_lo = std::min(lat_lo, lat_deg_of(split));
      lat_hi = std::max(lat_hi, lat_deg_of(split));
    } else {
      pieces.push_back(make_piece(e.a.p, end_lon(e.a), e.b.p, end_lon(e.b), normal));
    }
  }
  const bool north_pole = rule.holds_pole(true);
  const bool south_pole = rule.holds_pole(false);
  if (north_pole) lat_hi = 90.0;
  if (south_pole) lat_lo = -90.0;

  const double lo = std::max(-90.0, lat_lo - kLatMarginDeg);
  const double hi = std::min(90.0, lat_hi + kLatMarginDeg);
  const BandRange bands = add_latitudes(cover, grid, lo, hi);
  if (!grid.has_caps()) {
    if (north_pole) cover.add_band(0);
    if (south_pole) cover.add_band(grid.bands() - 1);
  }

  std::vector<double> crossings;
  for (int32_t b = bands.first; b <= bands.last; ++b) {
    const double top = std::min(bands.grid_hi_deg, approx_band_top_deg(b, grid.n) + kLatMarginDeg);
    const double bottom =
        std::max(bands.grid_lo_deg, approx_band_top_deg(b + 1, grid.n) - kLatMarginDeg);
    const double z_top = std::sin(rad(top));
    const double z_bottom = std::sin(rad(bottom));

    // The pieces inside the band.
    for (const Piece& piece : pieces) {
      const double za = piece.a.z;
      const double zb = piece.b.z;
      if (std::max(za, zb) < z_bottom || std::min(za, zb) > z_top) continue;
      const double t0 = za > z_top      ? crossing_t(piece, z_top)
                        : za < z_bottom ? crossing_t(piece, z_bottom)
                                        : 0.0;
      const double t1 = zb > z_top      ? crossing_t(piece, z_top)
                        : zb < z_bottom ? crossing_t(piece, z_bottom)
                                        : piece.theta;
      const auto [l0, l1] = lon_span(piece, std::min(t0, t1), std::max(t0, t1));
      cover.add_lons(b, l0, l1);
    }

    // The stretches of one band edge (not a pole) inside the region.
    const bool use_bottom = bottom > -90.0;
    const double z0 = use_bottom ? z_bottom : z_top;
    const double lat0 = use_bottom ? bottom : top;
    crossings.clear();
    for (const Piece& piece : pieces) {
      if ((piece.a.z > z0) == (piece.b.z > z0)) continue;
      crossings.push_back(reduce_lon_deg(lon_at(piece, crossing_t(piece, z0))));
    }
    if (crossings.empty()) {
      if (rule.contains(0.0, lat0)) cover.add_band(b);
      continue;
    }
    std::sort(crossings.begin(), crossings.end());
    const size_t m = crossings.size();
    // Stretch i runs east from crossing i to the next, the last one across
    // longitude 0 to the first.
    auto stretch_end = [&](size_t i) {
      return i + 1 < m ? crossings[i + 1] : crossings[0] + 360.0;
    };
    size_t start = 0;
    for (size_t i = 1; i < m; ++i) {
      if (stretch_end(i) - crossings[i] > stretch_end(start) - crossings[start]) start = i;
    }
    bool inside = rule.contains((crossings[start] + stretch_end(start)) / 2.0, lat0);
    for (size_t k = 0; k < m; ++k) {
      const size_t i = (start + k) % m;
      if (inside) cover.add_lons(b, crossings[i], stretch_end(i));
      inside = !inside;
    }
  }
}

}  // namespace tesmor::grid
