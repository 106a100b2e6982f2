// SPDX-License-Identifier: MIT
// The polygon rule, through both of its users: the cover (every point of the
// region has its sector, per the module, in the cover) and the point test.
// The oracle is written here from the documented rule alone: each ring
// cleaned (vertices within 1e-9 degrees of the one before, and a closing
// vertex, dropped), then even-odd in the gnomonic plane about the mean of
// the vertices, in long double. A larger polygon's smaller part is, for a
// triangle, the even-odd region about its circumcentre, where all three
// vertices are equally near.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "case_name.h"
#include "grid_test_support.h"

namespace {

using namespace grid_test;

// Each case is judged by an Oracle built from the same polygon the library receives. samples_of
// draws points the oracle can decide and points lying on the edges. The parameterised test then
// compares the point test's flags with the oracle's answers and looks up each inside or edge
// point's sector in the covers, for several orders and cap limits. The plain tests after it check
// refused polygons, argument errors and a pair of rings that must share a cover. Library errors
// travel through the helpers as a one-element vector holding the negative code, so callers look at
// the size or first element before using a result.
constexpr double kNoCaps = NAN;
using Ring = std::vector<LonLat>;
using Polygon = std::vector<Ring>;

// Long double geometry for the oracle.
using Real = long double;
struct LVec {
  Real x, y, z;
};
LVec operator+(LVec a, LVec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
LVec operator-(LVec a, LVec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
LVec operator*(Real k, LVec a) { return {k * a.x, k * a.y, k * a.z}; }
Real ldot(LVec a, LVec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
LVec lcross(LVec a, LVec b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
LVec lunit(LVec a) { return (1.0L / std::sqrt(ldot(a, a))) * a; }
const Real kPiL = 3.141592653589793238462643383279502884L;
// The degrees are widened before the division, so the angles and their sines are computed in long
// double and the oracle's rounding stays below that of the double inputs.
LVec lvec(double lon, double lat) {
  const Real lo = lon * kPiL / 180.0L;
  const Real la = lat * kPiL / 180.0L;
  return {std::cos(la) * std::cos(lo), std::cos(la) * std::sin(lo), std::sin(la)};
}
LonLat lonlat_of(LVec v) {
  v = lunit(v);
  double lon = static_cast<double>(std::atan2(v.y, v.x) * 180.0L / kPiL);
  // Adding 360 to a tiny negative such as -1e-20 rounds to exactly 360.0, so the next line is
  // needed to bring that result back to 0 and keep the longitude in [0, 360).
  if (lon < 0.0) lon += 360.0;
  if (lon >= 360.0) lon = 0.0;
  return {lon, static_cast<double>(std::atan2(v.z, std::hypot(v.x, v.y)) * 180.0L / kPiL)};
}
Real chord(LVec a, LVec b) { return std::sqrt(ldot(a - b, a - b)); }
// Angular distance from p to the arc a-b, radians.
Real arc_distance(LVec p, LVec a, LVec b) {
  // The unit normal of the edge's great circle; it is defined only when a and b are neither equal
  // nor antipodal.
  const LVec n = lunit(lcross(a, b));
  // Removing p's component along n leaves its projection onto the plane of the great circle, which
  // points at the nearest point of the full circle.
  const LVec foot = p - ldot(p, n) * n;
  // The foot lies on the arc when turning from a to it and from it to b both go the same way round
  // as from a to b. Otherwise the nearest point of the arc is one of its ends.
  const bool within = ldot(lcross(a, foot), n) >= 0 && ldot(lcross(foot, b), n) >= 0;
  // A zero foot means p is at the pole of the circle, where no direction along the edge is
  // nearest.
  if (within && ldot(foot, foot) > 0) return std::fabs(std::asin(ldot(p, n)));
  // Twice the arcsine of half the chord is the angle between unit vectors, and unlike an arccosine
  // it keeps its precision for very small angles.
  return std::min(2 * std::asin(chord(p, a) / 2), 2 * std::asin(chord(p, b) / 2));
}

// Where the gnomonic plane touches the sphere. The choice matters because every vertex must be
// less than 90 degrees from that point for the projection to hold.
enum class Centre { kMean, kCircumcentre };

// Even-odd reference for one polygon. The constructor cleans the rings and fixes the centre and
// plane axes; the queries afterwards only read them. rings_ and cleaned_ hold the same kept
// vertices in the same order, one as unit vectors and the other as the longitudes and latitudes
// given.
class Oracle {
 public:
  Oracle(const Polygon& polygon, Centre centre) {
    // The merging tolerance as a chord: 1e-9 degrees is about 1.7e-11 radians, and at that size
    // chord and angle are interchangeable.
    const Real same = 1e-9L * kPiL / 180.0L;
    LVec sum{0, 0, 0};
    for (const Ring& ring : polygon) {
      std::vector<LVec> kept;
      Ring kept_ll;
      for (const LonLat& v : ring) {
        const LVec p = lvec(v.lon, v.lat);
        // The comparison is with the last vertex kept, not the last one read, so a run of tiny
        // steps is dropped only until it has moved beyond the tolerance from the kept one.
        if (!kept.empty() && chord(kept.back(), p) <= same) continue;
        kept.push_back(p);
        kept_ll.push_back(v);
      }
      // A loop rather than a single test, since several trailing vertices can coincide with the
      // first. The size check leaves at least one vertex in a ring that collapses to a point.
      while (kept.size() > 1 && chord(kept.back(), kept.front()) <= same) {
        kept.pop_back();
        kept_ll.pop_back();
      }
      // The sum is taken after cleaning, so a repeated or closing vertex does not pull the mean
      // towards itself.
      for (const LVec& p : kept) sum = sum + p;
      rings_.push_back(kept);
      cleaned_.push_back(kept_ll);
    }
    c_ = lunit(sum);
    if (centre == Centre::kCircumcentre) {
      const std::vector<LVec>& t = rings_.front();
      // This sum equals (t1 - t0) x (t2 - t0), the normal of the plane through the three vertices,
      // so it makes the same angle with each of them. It reads only the first three vertices of
      // the first ring, so this choice of centre is for single triangles.
      const LVec s = lcross(t[0], t[1]) + lcross(t[1], t[2]) + lcross(t[2], t[0]);
      // The triple product's sign depends on the winding. Flipping the normal by it puts the
      // centre on the vertices' side of the sphere, so both windings give the same centre.
      c_ = lunit((ldot(lcross(t[0], t[1]), t[2]) > 0 ? 1.0L : -1.0L) * s);
    }
    // The helper axis must not be parallel to the centre, or the cross product below would vanish.
    // Near a pole the x axis replaces the z axis.
    const LVec k = std::fabs(c_.z) < 0.9L ? LVec{0, 0, 1} : LVec{1, 0, 0};
    u_ = lunit(lcross(c_, k));
    v_ = lcross(c_, u_);
  }

  bool inside(LonLat point) const {
    const LVec p = lvec(point.lon, point.lat);
    const Real d = ldot(p, c_);
    // Points 90 degrees or more from the centre have no image in the plane; without this exit, the
    // division would project a point of the far hemisphere onto its antipode's place.
    if (d <= 0) return false;
    const Real x = ldot(p, u_) / d, y = ldot(p, v_) / d;
    bool in = false;
    // One flag is toggled across all rings, which is what makes an inner ring a hole: for the
    // 30-degree square with the 10 to 20 degree square inside, a ray from (15, 15) crosses one
    // edge of each and ends outside.
    for (const auto& ring : rings_) {
      for (size_t i = 0; i < ring.size(); ++i) {
        const LVec a = ring[i], b = ring[(i + 1) % ring.size()];
        const Real xa = ldot(a, u_) / ldot(a, c_), ya = ldot(a, v_) / ldot(a, c_);
        const Real xb = ldot(b, u_) / ldot(b, c_), yb = ldot(b, v_) / ldot(b, c_);
        // The strict comparison on one side only counts a vertex lying on the ray for just one of
        // its two edges when the ring passes through it. It also rejects edges with ya equal to
        // yb, so the division is never by zero.
        if ((ya > y) != (yb > y) && x < xa + (y - ya) * (xb - xa) / (yb - ya)) in = !in;
      }
    }
    return in;
  }

  Real distance_to_edges(LonLat point) const {
    const LVec p = lvec(point.lon, point.lat);
    // A start value above pi, the largest angle there is, so the first edge replaces it.
    Real best = 10;
    for (const auto& ring : rings_) {
      for (size_t i = 0; i < ring.size(); ++i)
        best = std::min(best, arc_distance(p, ring[i], ring[(i + 1) % ring.size()]));
    }
    return best;
  }

  const std::vector<std::vector<LVec>>& rings() const { return rings_; }
  const Polygon& cleaned() const { return cleaned_; }
  LVec centre() const { return c_; }
  // Largest distance of a vertex from the centre, degrees.
  double radius_deg() const {
    Real r = 0;
    for (const auto& ring : rings_)
      for (const LVec& p : ring) r = std::max(r, 2 * std::asin(chord(p, c_) / 2));
    return static_cast<double>(r * 180.0L / kPiL);
  }

 private:
  std::vector<std::vector<LVec>> rings_;
  Polygon cleaned_;
  LVec c_{}, u_{}, v_{};
};

// The layout the C interface takes: all rings' vertices end to end in two arrays, with counts
// telling where each ring stops.
struct Flat {
  std::vector<double> lons, lats;
  std::vector<int64_t> counts;
};
Flat flatten(const Polygon& polygon) {
  Flat f;
  for (const Ring& ring : polygon) {
    for (const LonLat& v : ring) {
      f.lons.push_back(v.lon);
      f.lats.push_back(v.lat);
    }
    f.counts.push_back(static_cast<int64_t>(ring.size()));
  }
  return f;
}

// The result is in the library's order, which the binary searches and std::includes below need to
// be ascending.
std::vector<int32_t> cover_of(const Polygon& polygon, double limit, int32_t n) {
  const Flat f = flatten(polygon);
  return collect([&](int32_t* out, int64_t cap) {
    return tesmor_grid_polygon_parts_sectors(f.lons.data(), f.lats.data(), f.counts.data(),
                                             static_cast<int64_t>(f.counts.size()), limit, n, out,
                                             cap);
  });
}

// Flags of the points, or the error code alone.
std::vector<int> point_flags(const Polygon& polygon, const std::vector<LonLat>& points) {
  const Flat f = flatten(polygon);
  std::vector<double> lons, lats;
  for (const LonLat& p : points) {
    lons.push_back(p.lon);
    lats.push_back(p.lat);
  }
  // The filler 7 is neither 0 nor 1, so a flag the library leaves unwritten upsets the sum
  // compared with the returned count.
  std::vector<uint8_t> inside(points.size(), 7);
  const int64_t count = tesmor_grid_polygon_contains(
      f.lons.data(), f.lats.data(), f.counts.data(), static_cast<int64_t>(f.counts.size()),
      lons.data(), lats.data(), static_cast<int64_t>(points.size()), inside.data());
  if (count < 0) return {static_cast<int>(count)};
  int64_t ones = 0;
  for (uint8_t flag : inside) ones += flag;
  EXPECT_EQ(ones, count) << "the count returned is the number of points inside";
  return std::vector<int>(inside.begin(), inside.end());
}

Ring reversed(Ring r) {
  std::reverse(r.begin(), r.end());
  return r;
}
// A ring along a circle of latitude from lon0 eastward through 360 degrees
// in steps, as boundary files draw them, optionally back to lon0 + 360.
Ring parallel(double lat, double lon0, double step, bool to_end) {
  Ring r;
  // The 1e-9 slack stops accumulated rounding from adding a vertex at lon0 + 360 here; that vertex
  // belongs to to_end alone. With lon0 0 and step 15 the loop gives 24 vertices, 0 to 345.
  for (double lon = lon0; lon < lon0 + 360.0 - 1e-9; lon += step) r.push_back({lon, lat});
  if (to_end) r.push_back({lon0 + 360.0, lat});
  return r;
}
Ring concat(Ring a, const Ring& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const Ring kQuad = {{80, 0}, {90, 0}, {90, 10}, {80, 10}};
// Pegasus: two vertices 1.05e-5 degrees apart, and the edge between them
// crossing the one before (a 0.04 arcsecond self-crossing).
const Ring kStep = {
    {0, 0}, {10, 0}, {10, 10}, {5, 10}, {5.0000105, 9.999995}, {5.0000105, 10.000005}, {0, 10}};
// kStep without its two displaced vertices, for comparing the covers of the two.
const Ring kStepless = {{0, 0}, {10, 0}, {10, 10}, {5, 10}, {0, 10}};

// The antipode of (0, lat) is (180, -lat), so the second vertex misses it by short_by_deg of
// longitude. The first two vertices nearly cancel in a mean, which would land near (80, 50); at
// lat 0 the cosine from there to the second vertex is -cos 50 cos 80, about -0.11, beyond the
// gnomonic hemisphere. These triangles therefore need Centre::kCircumcentre.
Ring near_antipodal(double short_by_deg, double lat) {
  return {{0, lat}, {180 - short_by_deg, -lat}, {80, 50}};
}

// One polygon with the grids to cover it on; each order is combined with each limit. The why text
// also names the test and seeds its random points, so changing it changes the samples.
struct PolygonCase {
  const char* why;
  Polygon polygon;
  Centre centre;
  std::vector<int32_t> orders;
  std::vector<double> limits;
};
void PrintTo(const PolygonCase& c, std::ostream* os) { *os << c.why; }

// Without caps, then with caps whose edges lie within a degree of the pole, for the polygons that
// reach or hold a pole.
const std::vector<double> kCapLimits = {kNoCaps, 89.0, 89.3, 89.6, 89.9};

const std::vector<PolygonCase>& polygon_cases() {
  static const std::vector<PolygonCase> cases = {
      {"an open ring with an equator edge and meridian edges",
       {kQuad},
       Centre::kMean,
       {4, 32, 256},
       {kNoCaps, 75.0}},
      {"the same ring closed by its first vertex",
       {concat(kQuad, {{80, 0}})},
       Centre::kMean,
       {4, 32, 256},
       {kNoCaps}},
      {"the same ring the other way round, closed",
       {reversed(concat(kQuad, {{80, 0}}))},
       Centre::kMean,
       {32},
       {kNoCaps}},
      {"a vertex repeated and one 1e-10 degrees from the one before",
       {{{80, 0}, {90, 0}, {90, 0}, {90, 1e-10}, {90, 10}, {80, 10}, {80, 10}}},
       Centre::kMean,
       {32},
       {kNoCaps}},
      {"a self-crossing step of 1.05e-5 degrees as in Pegasus",
       {kStep},
       Centre::kMean,
       {4, 32, 256},
       {kNoCaps}},
      {"a bowtie whose edges cross",
       {{{0, 0}, {10, 10}, {10, 0}, {0, 10}}},
       Centre::kMean,
       {32},
       {kNoCaps}},
      {"a ring touching itself at a vertex",
       {{{0, 0}, {10, 0}, {5, 5}, {10, 10}, {0, 10}, {5, 5}}},
       Centre::kMean,
       {32},
       {kNoCaps}},
      {"a concave ring",
       {{{0, 0}, {30, 0}, {30, 20}, {20, 20}, {20, 5}, {10, 5}, {10, 20}, {0, 20}}},
       Centre::kMean,
       {4, 32, 256},
       {kNoCaps}},
      {"a ring across longitude 0",
       {{{350, -5}, {10, -5}, {10, 5}, {-10, 5}}},
       Centre::kMean,
       {7, 32},
       {kNoCaps}},
      // As Ursa Minor: along the parallel, up to the pole along longitude 0
      // (given at 360 and at 0) and back down; closed.
      {"a slit to the north pole along longitude 0, closed as in Ursa Minor",
       {concat(parallel(70, 0, 15, true), {{360, 90}, {0, 90}, {0, 70}})},
       Centre::kMean,
       {4, 32, 256},
       kCapLimits},
      {"a slit to the south pole as in Octans, the other way round",
       {reversed(concat(parallel(-80, 0, 20, true), {{360, -90}, {0, -90}, {0, -80}}))},
       Centre::kMean,
       {4, 32, 256},
       kCapLimits},
      {"a ring holding the north pole",
       {{{10, 80}, {70, 83}, {150, 79}, {200, 85}, {260, 80}, {320, 82}}},
       Centre::kMean,
       {4, 32, 256},
       kCapLimits},
      {"a ring holding the south pole, the other way round",
       {reversed({{10, -80}, {70, -83}, {150, -79}, {200, -85}, {260, -80}, {320, -82}})},
       Centre::kMean,
       {4, 32, 256},
       kCapLimits},
      {"two parts side by side",
       {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {{12, 0}, {20, 0}, {20, 10}, {12, 10}}},
       Centre::kMean,
       {4, 32, 256},
       {kNoCaps}},
      {"a part inside another is a hole",
       {{{0, 0}, {30, 0}, {30, 30}, {0, 30}}, {{10, 10}, {20, 10}, {20, 20}, {10, 20}}},
       Centre::kMean,
       {4, 32, 256},
       {kNoCaps}},
      {"near-antipodal vertices 1e-3 degrees short of 180 on the equator",
       {near_antipodal(1e-3, 0)},
       Centre::kCircumcentre,
       {4, 32},
       {kNoCaps}},
      {"near-antipodal vertices 1e-6 degrees short of 180, tilted",
       {near_antipodal(1e-6, 20)},
       Centre::kCircumcentre,
       {4, 32},
       {kNoCaps}},
      {"near-antipodal vertices, the other way round",
       {reversed(near_antipodal(1e-4, 20))},
       Centre::kCircumcentre,
       {4, 32},
       {kNoCaps}},
  };
  return cases;
}

// Longitude in [0, 360) as the library reduces it: fmod, then 360 added to
// a negative (adding 360 to every one would round some).
double reduced(double lon) {
  // fmod keeps the sign of its argument: -10 stays -10 and becomes 350 on the next line, while 360
  // becomes 0. Two spellings of one meridian, such as -10 and 350, then compare equal.
  const double r = std::fmod(lon, 360.0);
  return r < 0.0 ? r + 360.0 : r;
}

// Moves k representable doubles upwards, the smallest steps a longitude can take.
double up(double x, int k) {
  for (int i = 0; i < k; ++i) x = std::nextafter(x, INFINITY);
  return x;
}
double down(double x, int k) {
  for (int i = 0; i < k; ++i) x = std::nextafter(x, -INFINITY);
  return x;
}

// points and expected run in parallel. Edge points are kept apart because the even-odd rule gives
// them no definite side, although their sectors must still be in the cover.
struct Samples {
  std::vector<LonLat> points;  // definite by the oracle
  std::vector<bool> expected;
  std::vector<LonLat> on_edges;  // for the cover only
};

Samples samples_of(const Oracle& oracle, std::mt19937_64& rng) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  // In radians, as distance_to_edges returns. Points nearer than this to an edge are left out
  // because conversion to double could decide their side.
  const Real far_from_edges = 1e-12L;
  Samples s;
  auto add = [&](LonLat p, bool expected) {
    s.points.push_back(p);
    s.expected.push_back(expected);
  };
  auto add_definite = [&](LonLat p) {
    if (oracle.distance_to_edges(p) > far_from_edges) add(p, oracle.inside(p));
  };
  // Anywhere around the polygon.
  const Vec c{static_cast<double>(oracle.centre().x), static_cast<double>(oracle.centre().y),
              static_cast<double>(oracle.centre().z)};
  // Reaches past the farthest vertex so that outside points are drawn too, but stops short of 180
  // degrees. A radius of 10 degrees gives 14.
  const double reach = std::min(179.0, oracle.radius_deg() * 1.3 + 1.0);
  for (int i = 0; i < 3000; ++i) {
    // Drawing the cosine uniformly spreads the points evenly by area over the cap; a uniform
    // distance would crowd them at the centre.
    const double d = deg(std::acos(1.0 - u(rng) * (1.0 - std::cos(rad(reach)))));
    add_definite(lonlat(offset(c, d, 2.0 * kPi * u(rng))));
  }
  for (const auto& ring : oracle.rings()) {
    for (size_t i = 0; i < ring.size(); ++i) {
      const LVec a = ring[i], b = ring[(i + 1) % ring.size()];
      const LVec n = lunit(lcross(a, b));
      // n and a are perpendicular unit vectors, so w is a unit vector in the edge's plane, at
      // right angles to a on b's side. cos t a + sin t w then walks the edge from a at t = 0 to b
      // at t = theta.
      const LVec w = lcross(n, a);
      // The two-argument arctangent stays accurate close to 180 degrees, which the near-antipodal
      // edges need.
      const Real theta = std::atan2(std::sqrt(ldot(lcross(a, b), lcross(a, b))), ldot(a, b));
      // Beside the edge at 1e-7 and 1e-9 radians, and on it.
      for (int j = 0; j < 12; ++j) {
        const Real t = theta * u(rng);
        const LVec on = std::cos(t) * a + std::sin(t) * w;
        s.on_edges.push_back(lonlat_of(on));
        for (Real off : {1e-7L, -1e-7L, 1e-9L, -1e-9L}) {
          // Leaves the edge at right angles, towards n for a positive offset and away from it for
          // a negative one.
          const LonLat p = lonlat_of(std::cos(off) * on + std::sin(off) * n);
          // A displaced point can come close to another edge, for instance beside a vertex or at a
          // crossing. It is kept only if no edge is nearer than half the offset.
          if (oracle.distance_to_edges(p) > std::fabs(off) / 2) add(p, oracle.inside(p));
        }
      }
      s.on_edges.push_back(lonlat_of(a));
    }
  }
  // On the meridian of a vertex, north and south of it and on the opposite
  // side: the point test's ray passes through the vertex.
  for (const Ring& ring : oracle.cleaned()) {
    for (const LonLat& v : ring) {
      // A pole has no single meridian.
      if (std::fabs(v.lat) == 90.0) continue;
      const double lon = reduced(v.lon);
      for (double dlat : {-1.7, -0.3, 0.3, 1.7}) {
        // Keeps the sample off the poles, where all longitudes meet.
        const double lat = std::clamp(v.lat + dlat, -89.9, 89.9);
        add_definite({lon, lat});
        // Adds or subtracts 180 so the longitude stays in [0, 360).
        add_definite({lon < 180.0 ? lon + 180.0 : lon - 180.0, lat});
      }
    }
  }
  // A few ulps either side of a meridian edge: decided exactly, and on the
  // side of the points 1e-7 degrees further off, where the oracle is sure.
  for (const Ring& ring : oracle.cleaned()) {
    for (size_t i = 0; i < ring.size(); ++i) {
      const LonLat a = ring[i], b = ring[(i + 1) % ring.size()];
      const double lon = reduced(a.lon);
      // Only edges along one meridian pass, after reduction: in the ring across longitude 0 the
      // edge from -10 to 350 counts, both ends being 350. Edges touching a pole are skipped.
      if (std::fabs(a.lat) == 90.0 || std::fabs(b.lat) == 90.0 || lon != reduced(b.lon)) continue;
      for (double f : {0.2, 0.5, 0.8}) {
        const double lat = a.lat + f * (b.lat - a.lat);
        const bool east = oracle.inside({lon + 1e-7, lat});
        // West of longitude 0 is just below 360; the ulp steps below wrap the same way, starting
        // from 360.
        const bool west = oracle.inside({lon == 0.0 ? 360.0 - 1e-7 : lon - 1e-7, lat});
        if (east != oracle.inside({lon + 1e-6, lat})) continue;  // another edge near
        for (int k = 1; k <= 3; ++k) {
          add({up(lon, k), lat}, east);
          add({lon == 0.0 ? down(360.0, k) : down(lon, k), lat}, west);
        }
      }
    }
  }
  return s;
}

class PolygonRule : public ::testing::TestWithParam<PolygonCase> {};

// The flags are checked first, since they do not depend on the grid; the covers follow for each
// order and limit.
TEST_P(PolygonRule, PointTestIsTheOraclesAndCoversHoldEveryPointsSector) {
  const PolygonCase& c = GetParam();
  // Each case has its own generator, so its points do not depend on which other cases run or in
  // what order.
  std::mt19937_64 rng(std::hash<std::string>{}(c.why));
  const Oracle oracle(c.polygon, c.centre);
  const Samples s = samples_of(oracle, rng);
  // Guards against a case passing because hardly any sample fell inside, which would leave the
  // cover checks with nothing to look up.
  ASSERT_GT(std::count(s.expected.begin(), s.expected.end(), true), 20) << "samples inside";

  const std::vector<int> got = point_flags(c.polygon, s.points);
  // An error comes back as a single negative element, so the size check stops the test before the
  // loop indexes past it.
  ASSERT_EQ(got.size(), s.points.size()) << "error " << got[0];
  for (size_t i = 0; i < s.points.size(); ++i) {
    ASSERT_EQ(got[i] == 1, s.expected[i])
        << "point " << s.points[i].lon << ", " << s.points[i].lat << " (sample " << i << ")";
  }

  // The margin exceeds the 1e-9 degree merging tolerance, so a dropped vertex slightly farther out
  // than the one kept is still within the cone.
  const double cap_deg = oracle.radius_deg() + 2e-9;
  for (int32_t n : c.orders) {
    for (double limit : c.limits) {
      const auto cover = cover_of(c.polygon, limit, n);
      ASSERT_FALSE(cover.empty());
      ASSERT_GE(cover[0], 0) << "error";
      for (size_t i = 0; i < s.points.size(); ++i) {
        // Only inside points bind the cover. It may hold a sector that also contains outside
        // points, so those prove nothing here.
        if (!s.expected[i]) continue;
        const LonLat p = s.points[i];
        ASSERT_TRUE(contains(cover, sector_at(p.lon, p.lat, limit, n)))
            << "n " << n << " limit " << limit << " inside point " << p.lon << ", " << p.lat;
      }
      for (const LonLat& p : s.on_edges) {
        ASSERT_TRUE(contains(cover, sector_at(p.lon, p.lat, limit, n)))
            << "n " << n << " limit " << limit << " edge point " << p.lon << ", " << p.lat;
      }
      // Tight enough not to be the complement: within the cone about the
      // centre that holds every vertex (and so the region).
      if (c.centre == Centre::kMean) {
        const LonLat centre = lonlat_of(oracle.centre());
        const auto outer = cone(centre.lon, centre.lat, cap_deg, limit, n);
        ASSERT_TRUE(std::includes(outer.begin(), outer.end(), cover.begin(), cover.end()))
            << "n " << n << " limit " << limit << ": a sector beyond the cone of " << cap_deg;
      }
    }
  }
}

// GoogleTest needs distinct names within a suite, so each case's why text must give its own name.
INSTANTIATE_TEST_SUITE_P(Cases, PolygonRule, ::testing::ValuesIn(polygon_cases()),
                         [](const auto& info) {
                           return tesmor_support::case_name(info.param.why);
                         });

// The step changes the region by a sliver a few 1e-6 degrees wide, far from
// any sector boundary at these orders: the cover must be the same sectors.
TEST(PolygonRuleCovers, SelfCrossingStepLeavesTheCoverOfTheRingWithoutIt) {
  for (int32_t n : {4, 32, 256, 2048}) {
    EXPECT_EQ(cover_of({kStep}, kNoCaps, n), cover_of({kStepless}, kNoCaps, n)) << "n " << n;
  }
}

// Both entry points must refuse the same polygons with the same code. The short rings show that
// vertices are counted after cleaning: (10, 1e-10) merges into (10, 0), and the closing (0, 0) of
// the second part is dropped, leaving two vertices each.
TEST(PolygonRuleCovers, RefusedPolygons) {
  struct Case {
    const char* why;
    Polygon polygon;
  };
  const Case cases[] = {
      {"an edge between antipodal vertices", {{{0, 0}, {180, 0}, {90, 45}}}},
      {"antipodal vertices given as -90 and 270 degrees", {{{-90, 10}, {90, -10}, {0, 45}}}},
      {"poles joined by an edge", {{{0, 90}, {0, -90}, {90, 0}}}},
      {"vertices antipodal to within 1e-10 degrees", {near_antipodal(1e-10, 20)}},
      {"a ring of two distinct vertices", {{{0, 0}, {10, 0}, {10, 1e-10}}}},
      {"a second part of two vertices", {kQuad, {{0, 0}, {10, 0}, {0, 0}}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cover_of(c.polygon, kNoCaps, 8), (std::vector<int32_t>{TESMOR_GRID_EPOLYGON}))
        << c.why;
    EXPECT_EQ(point_flags(c.polygon, {{1, 1}}), (std::vector<int>{TESMOR_GRID_EPOLYGON})) << c.why;
  }
  // Just above the tolerance: a definite region, the triangle.
  const auto got = point_flags({near_antipodal(1e-8, 0)}, {{90, 10}, {90, -10}, {270, 10}});
  // The long edge follows the equator through longitude 90 and the third vertex is north of it. So
  // (90, 10) is inside, (90, -10) is across the edge and (270, 10) is on the far side of the
  // sphere.
  EXPECT_EQ(got, (std::vector<int>{1, 0, 0}));
}

// The library calls run while the table is being built; the loop at the end only compares stored
// results.
TEST(PolygonRuleCovers, ArgumentsOfTheCInterface) {
  const double lons[] = {0, 10, 10, 0};
  const double lats[] = {0, 0, 10, 10};
  // The second entries are the bad ones: px + 1 passes the NaN longitude and py + 1 the latitude
  // of 95, while the other coordinate stays valid so only one error applies.
  const double px[] = {5, NAN};
  const double py[] = {5, 95};
  const int64_t four[] = {4};
  const int64_t two[] = {2};
  // The sum 3 + INT64_MAX overflows, and the arrays hold just four vertices, so the call has to
  // refuse the counts before reading by them.
  const int64_t many[] = {3, INT64_MAX};
  uint8_t flags[2];
  int32_t out[64];
  struct Case {
    const char* why;
    int64_t got, want;
  };
  const Case cases[] = {
      {"no ring", tesmor_grid_polygon_parts_sectors(lons, lats, four, 0, kNoCaps, 2, out, 64),
       TESMOR_GRID_EPOLYGON},
      {"a ring of 2", tesmor_grid_polygon_parts_sectors(lons, lats, two, 1, kNoCaps, 2, out, 64),
       TESMOR_GRID_EPOLYGON},
      {"counts past the end of int64",
       tesmor_grid_polygon_parts_sectors(lons, lats, many, 2, kNoCaps, 2, out, 64),
       TESMOR_GRID_EPOLYGON},
      {"no counts", tesmor_grid_polygon_parts_sectors(lons, lats, nullptr, 1, kNoCaps, 2, out, 64),
       TESMOR_GRID_ENULL},
      {"no vertices", tesmor_grid_polygon_contains(nullptr, lats, four, 1, px, py, 1, flags),
       TESMOR_GRID_ENULL},
      {"no flags", tesmor_grid_polygon_contains(lons, lats, four, 1, px, py, 1, nullptr),
       TESMOR_GRID_ENULL},
      {"no points at all",
       tesmor_grid_polygon_contains(lons, lats, four, 1, nullptr, nullptr, 0, nullptr), 0},
      {"a NaN point longitude",
       tesmor_grid_polygon_contains(lons, lats, four, 1, px + 1, py, 1, flags), TESMOR_GRID_ELON},
      {"a point latitude of 95",
       tesmor_grid_polygon_contains(lons, lats, four, 1, px, py + 1, 1, flags), TESMOR_GRID_ELAT},
      {"one point inside", tesmor_grid_polygon_contains(lons, lats, four, 1, px, py, 1, flags), 1},
      {"a negative count of points",
       tesmor_grid_polygon_contains(lons, lats, four, 1, px, py, -1, flags), TESMOR_GRID_ECAPACITY},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.why;
}

}  // namespace
