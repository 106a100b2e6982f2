// SPDX-License-Identifier: MIT
// Cover of a polygon with great-circle edges.
//
// The edges are split where they reach their northernmost or southernmost
// point, into pieces along which the latitude only rises or only falls. In
// each band the polygon's longitudes are those of the pieces inside the band
// together with the stretches of one band edge (a circle of latitude) that
// lie inside the polygon: a meridian segment of the band that meets the
// polygon but none of its edges lies wholly inside it, ends included. Along
// the circle, inside and outside alternate at each piece that crosses it;
// which side is which is set by the direction of a crossing (the polygon,
// oriented to have its inside on the left, is entered across an edge that
// runs south).
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "arith.h"
#include "covers.h"

namespace tesmor::grid {

namespace {

double rad(double deg) { return tesmor::radians_from_degrees(deg); }

struct Vec {
  double x, y, z;
};
Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec operator*(double k, Vec a) { return {k * a.x, k * a.y, k * a.z}; }
double dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec cross(Vec a, Vec b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double norm(Vec a) { return std::sqrt(dot(a, a)); }
Vec unit(Vec a) { return (1.0 / norm(a)) * a; }

Vec point_of(double lon_deg, double lat_deg) {
  const double lon = rad(lon_deg);
  const double lat = rad(lat_deg);
  return {std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat)};
}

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

Piece make_piece(Vec a, Vec b, Vec normal) {
  Piece piece{a, b, normal, cross(normal, a), std::atan2(norm(cross(a, b)), dot(a, b)), 0, 0};
  const double lon_a = lon_deg_of(a, NAN);
  const double lon_b = lon_deg_of(b, lon_a);
  piece.lon_a_deg = std::isnan(lon_a) ? lon_b : lon_a;
  piece.lon_b_deg = lon_b;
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

struct PoleInside {
  bool north = false;
  bool south = false;
};

// Whether the poles lie inside: the first edge met going south from the
// north pole along a meridian circle clear of every vertex has the inside
// north of it if it runs east there (and so for the south pole). No edge on
// that circle: the edges lie in one of its hemispheres, and so does the
// (smaller) inside, which holds no pole.
PoleInside poles_inside(const std::vector<Vec>& v) {
  double lambda = 0.0;
  for (int attempt = 0; attempt < 64; ++attempt) {
    lambda = rad(37.123456789 + 11.3 * attempt);
    const Vec m{-std::sin(lambda), std::cos(lambda), 0.0};
    bool clear = true;
    for (const Vec& p : v) clear = clear && std::fabs(dot(m, p)) > 1e-9;
    if (clear) break;
  }
  const Vec m{-std::sin(lambda), std::cos(lambda), 0.0};
  const Vec toward{std::cos(lambda), std::sin(lambda), 0.0};
  double top = -2.0, bottom = 2.0;
  bool top_east = false, bottom_east = false;
  const size_t count = v.size();
  for (size_t i = 0; i < count; ++i) {
    const Vec a = v[i];
    const Vec b = v[(i + 1) % count];
    const double sa = dot(m, a);
    const double sb = dot(m, b);
    if ((sa > 0.0) == (sb > 0.0)) continue;
    const Vec normal = unit(cross(a, b));
    Vec x = unit(cross(normal, m));
    if (dot(cross(a, x), normal) < 0.0) x = -1.0 * x;
    const bool on_lambda_half = dot(x, toward) > 0.0;
    const bool east = on_lambda_half ? sb > sa : sb < sa;
    if (x.z > top) {
      top = x.z;
      top_east = east;
    }
    if (x.z < bottom) {
      bottom = x.z;
      bottom_east = east;
    }
  }
  PoleInside inside;
  if (top > -2.0) {
    inside.north = top_east;
    inside.south = !bottom_east;
  }
  return inside;
}

// Sum of the turns at the vertices, left positive; the part on the left of
// the edges has the area 2 pi minus that sum (Gauss-Bonnet).
double total_turn(const std::vector<Vec>& v) {
  double turn = 0.0;
  const size_t count = v.size();
  for (size_t i = 0; i < count; ++i) {
    const Vec p = v[(i + count - 1) % count];
    const Vec c = v[i];
    const Vec q = v[(i + 1) % count];
    const Vec out = cross(cross(c, q), c);
    const Vec in = -1.0 * cross(cross(c, p), c);
    turn += std::atan2(dot(cross(in, out), c), dot(in, out));
  }
  return turn;
}

// Whether two vertices are the same point, to rounding: a repeated vertex
// counts once.
bool same_vertex(Vec a, Vec b) { return norm(cross(a, b)) <= 1e-15 && dot(a, b) > 0.0; }

}  // namespace

bool cover_polygon(Cover& cover, const Grid& grid, const double* lons_deg, const double* lats_deg,
                   int64_t count) {
  std::vector<Vec> v;
  std::vector<double> lat_of_vertex;
  v.reserve(static_cast<size_t>(count));
  for (int64_t i = 0; i < count; ++i) {
    const Vec p = point_of(lons_deg[i], lats_deg[i]);
    if (!v.empty() && same_vertex(v.back(), p)) continue;
    v.push_back(p);
    lat_of_vertex.push_back(lats_deg[i]);
  }
  while (v.size() > 1 && same_vertex(v.back(), v.front())) {
    v.pop_back();
    lat_of_vertex.pop_back();
  }
  if (v.size() < 3) return false;
  for (size_t i = 0; i < v.size(); ++i) {
    const Vec a = v[i];
    const Vec b = v[(i + 1) % v.size()];
    if (norm(cross(a, b)) <= 1e-12 && dot(a, b) < 0.0) return false;  // 180 degrees
  }
  if (total_turn(v) < 0.0) {
    std::reverse(v.begin(), v.end());
    std::reverse(lat_of_vertex.begin(), lat_of_vertex.end());
  }
  const PoleInside poles = poles_inside(v);

  // Pieces, and the polygon's range of latitudes.
  std::vector<Piece> pieces;
  double lat_lo = 90.0, lat_hi = -90.0;
  const Vec north{0.0, 0.0, 1.0};
  for (size_t i = 0; i < v.size(); ++i) {
    const Vec a = v[i];
    const Vec b = v[(i + 1) % v.size()];
    lat_lo = std::min(lat_lo, lat_of_vertex[i]);
    lat_hi = std::max(lat_hi, lat_of_vertex[i]);
    const Vec normal = unit(cross(a, b));
    const Vec toward_pole = north - normal.z * normal;
    Vec split{0, 0, 0};
    bool has_split = false;
    if (norm(toward_pole) > 1e-300) {
      const Vec e = unit(toward_pole);
      for (const Vec& x : {e, -1.0 * e}) {
        if (dot(cross(a, x), normal) > 0.0 && dot(cross(x, b), normal) > 0.0) {
          split = x;
          has_split = true;
        }
      }
    }
    if (has_split) {
      pieces.push_back(make_piece(a, split, normal));
      pieces.push_back(make_piece(split, b, normal));
      lat_lo = std::min(lat_lo, lat_deg_of(split));
      lat_hi = std::max(lat_hi, lat_deg_of(split));
    } else {
      pieces.push_back(make_piece(a, b, normal));
    }
  }
  if (poles.north) lat_hi = 90.0;
  if (poles.south) lat_lo = -90.0;

  const double lo = std::max(-90.0, lat_lo - kLatMarginDeg);
  const double hi = std::min(90.0, lat_hi + kLatMarginDeg);
  const BandRange bands = add_latitudes(cover, grid, lo, hi);

  std::vector<std::pair<double, bool>> crossings;  // longitude, runs north
  for (int32_t b = bands.first; b <= bands.last; ++b) {
    const double top = std::min(bands.grid_hi_deg, approx_band_top_deg(b, grid.n) + kLatMarginDeg);
    const double bottom =
        std::max(bands.grid_lo_deg, approx_band_top_deg(b + 1, grid.n) - kLatMarginDeg);
    if ((top >= 90.0 && poles.north) || (bottom <= -90.0 && poles.south)) {
      cover.add_band(b);
      continue;
    }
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

    // The stretches of one band edge inside the polygon.
    const double z0 = bottom > -90.0 ? z_bottom : z_top;
    crossings.clear();
    for (const Piece& piece : pieces) {
      if ((piece.a.z > z0) == (piece.b.z > z0)) continue;
      const double lon = reduce_lon_deg(lon_at(piece, crossing_t(piece, z0)));
      crossings.emplace_back(lon, piece.b.z > piece.a.z);
    }
    if (crossings.empty()) {
      const bool edges_north = pieces.front().a.z > z0;
      if (edges_north ? poles.south : poles.north) cover.add_band(b);
      continue;
    }
    std::sort(crossings.begin(), crossings.end());
    const size_t m = crossings.size();
    size_t start = 0;
    double widest = -1.0;
    for (size_t i = 0; i < m; ++i) {
      const double next = i + 1 < m ? crossings[i + 1].first : crossings[0].first + 360.0;
      if (next - crossings[i].first > widest) {
        widest = next - crossings[i].first;
        start = i;
      }
    }
    bool inside = !crossings[start].second;
    for (size_t k = 0; k < m; ++k) {
      const size_t i = (start + k) % m;
      const size_t j = (i + 1) % m;
      double from = crossings[i].first;
      double to = crossings[j].first;
      if (to < from || (m == 1)) to += 360.0;
      if (inside) cover.add_lons(b, from, to);
      inside = !inside;
    }
  }
  return true;
}

}  // namespace tesmor::grid
