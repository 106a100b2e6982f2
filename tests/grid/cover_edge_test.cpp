// SPDX-License-Identifier: MIT
// Cone and box covers whose edges lie within rounding of what they must not
// lose: a band or column boundary, the cone's widest latitude, longitude 0
// from either side; the tabled cones and boxes also run mirrored north to
// south. Caps at zero and negative limits, and the sectors that occur with
// them, against tesmor_getsect's rule. Complete against
// the module's point functions on points of the region's edge (whether a
// point lies in a cone decided in long double, so that points a few ulps
// inside count) and tight against the grid's definition.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "case_name.h"
#include "grid_test_support.h"

namespace {

using namespace grid_test;

constexpr double kNoCaps = NAN;
constexpr double kTight = TESMOR_GRID_TIGHTNESS_DEG;

constexpr auto by_reason = [](const auto& info) {
  return tesmor_support::case_name(info.param.why);
};

double up(double x, int k = 1) {
  for (int i = 0; i < k; ++i) x = std::nextafter(x, INFINITY);
  return x;
}
double down(double x, int k = 1) {
  for (int i = 0; i < k; ++i) x = std::nextafter(x, -INFINITY);
  return x;
}

// Longitude in [0, 360) as the grid functions reduce it: modulo 360, and a
// value that rounds to 360 taken as 0.
double reduced(double lon) {
  double r = std::fmod(lon, 360.0);
  if (r < 0.0) r += 360.0;
  return r >= 360.0 ? 0.0 : r;
}

// The module's band of a latitude, and the northernmost latitude that it
// puts into band b (1 to 2n - 1), found by asking it.
int32_t band_at(double lat, int32_t n) { return (tesmor_getraws(0.0, lat, n) - 1) / (2 * n); }
double band_top(int32_t b, int32_t n) {
  double x = deg(std::asin(static_cast<double>(n - b) / n));
  while (band_at(x, n) < b) x = down(x);
  while (band_at(up(x), n) >= b) x = up(x);
  return x;
}

// Whether (lon, lat) lies in the closed cap of radius r about (lon0, lat0):
// the haversine law in long double, whose eleven extra bits decide points
// that lie a fraction of a double's ulp inside or outside.
using Ld = long double;
constexpr Ld kPiL = 3.141592653589793238462643383279502884L;
Ld rad_l(Ld deg) { return deg * kPiL / 180.0L; }
bool in_cap(double lon0, double lat0, double r, double lon, double lat) {
  const Ld s_lat = sinl(rad_l(static_cast<Ld>(lat) - lat0) / 2.0L);
  const Ld s_lon = sinl(rad_l(static_cast<Ld>(lon) - lon0) / 2.0L);
  const Ld hav = s_lat * s_lat + cosl(rad_l(lat0)) * cosl(rad_l(lat)) * s_lon * s_lon;
  const Ld s_r = sinl(rad_l(r) / 2.0L);
  return hav <= s_r * s_r;
}

// Half-width in longitude (degrees) of the cap along the latitude phi, in
// long double: hav dlon = (hav r - hav(phi - lat0)) / (cos lat0 cos phi).
Ld half_width_l(double lat0, double r, double phi) {
  const Ld d = static_cast<Ld>(phi) - lat0;
  const Ld num = sinl(rad_l(r + d) / 2.0L) * sinl(rad_l(r - d) / 2.0L);
  const Ld hav = num / (cosl(rad_l(lat0)) * cosl(rad_l(phi)));
  return 2.0L * asinl(sqrtl(hav)) * 180.0L / kPiL;
}

// The point, or the nearest one toward the centre, a double at a time in
// latitude and in longitude, that lies in the cap.
LonLat inward(double lon0, double lat0, double r, LonLat p) {
  for (int i = 0; i < 64 && !in_cap(lon0, lat0, r, p.lon, p.lat); ++i) {
    const double dlon = std::remainder(p.lon - lon0, 360.0);
    if (dlon != 0.0) p.lon = reduced(dlon > 0.0 ? down(p.lon) : up(p.lon));
    p.lat = std::nextafter(p.lat, lat0);
  }
  return p;
}

// Points of the cap's edge: at the radius in 72 directions, each moved
// inward until it lies in the cap; and the centre.
std::vector<LonLat> cap_edge(double lon0, double lat0, double r) {
  std::vector<LonLat> points;
  const Vec centre = vec(lon0, lat0);
  for (int k = 0; k < 72; ++k) {
    const LonLat p = inward(lon0, lat0, r, lonlat(offset(centre, r, 2.0 * kPi * k / 72.0)));
    if (in_cap(lon0, lat0, r, p.lon, p.lat)) points.push_back(p);
  }
  points.push_back({lon0, lat0});
  return points;
}

// The checks every cone case gets: each given point (all in the cap) and
// each edge point has its sector in the cover; no sector of the cover lies
// farther than the bound; on small grids, every sector whose defined extent
// comes within the cap (less 1e-12 degrees for the few ulps by which the
// module's edges differ from the definition's) is in the cover.
void check_cone(const std::string& label, double lon0, double lat0, double r, double limit,
                int32_t n, std::vector<LonLat> points) {
  SCOPED_TRACE(label);
  const auto cover = cone(lon0, lat0, r, limit, n);
  ASSERT_FALSE(cover.empty());
  ASSERT_GE(cover[0], 0);
  ASSERT_TRUE(std::is_sorted(cover.begin(), cover.end()));
  ASSERT_EQ(std::adjacent_find(cover.begin(), cover.end()), cover.end());
  const double lon = reduced(lon0);
  for (const LonLat& p : cap_edge(lon, lat0, r)) points.push_back(p);
  for (const LonLat& p : points) {
    ASSERT_TRUE(in_cap(lon, lat0, r, p.lon, p.lat)) << "a point given as inside is not";
    ASSERT_TRUE(contains(cover, sector_at(reduced(p.lon), p.lat, limit, n)))
        << "point " << p.lon << ", " << p.lat << " sector "
        << sector_at(reduced(p.lon), p.lat, limit, n);
  }
  for (int32_t s : cover) {
    ASSERT_LE(distance_to_rect_deg(lon, lat0, defined_rect(s, limit, n)), r + kTight)
        << "sector " << s;
  }
  if (n > 64) return;
  for (int32_t s = 0; s <= 4 * n * n + 1; ++s) {
    if ((s == 0 || s == 4 * n * n + 1) && !(limit < 90.0)) continue;
    const Rect rect = defined_rect(s, limit, n);
    // Wholly inside a cap, or cut by one to a line: not required.
    if (rect.lat_min >= rect.lat_max) continue;
    if (distance_to_rect_deg(lon, lat0, rect) < r - 1e-12) {
      ASSERT_TRUE(contains(cover, s)) << "sector " << s << " meets the cap";
    }
  }
}

// A cone's tip (its northernmost or southernmost point) a few ulps beyond a
// band boundary, and a column boundary within the sliver of the cone on the
// band's side: the band's share of the cone is 1e-7 to 1e-6 degrees wide,
// and it hangs on the latitude at which its half-width is taken, so that
// only the radius margin keeps the column east of the boundary in the cover.
struct Tip {
  std::string label;
  int32_t n;
  double lon0, lat0, r;
  LonLat probe;  // in the cap, in the sliver, east of the column boundary
};

// The column boundary 90 for n = 2 and 60 for the others (multiples of
// 180 / n, exact in doubles); tips `ulps` beyond the module's edge of every band boundary, to the
// south of a cone centred 5 degrees north (the band below the boundary, whose top is the edge) and
// to the north of a cone centred 5 degrees south (the band above, whose first latitude is the next
// double).
std::vector<Tip> tips() {
  std::vector<Tip> out;
  for (int32_t n : {2, 3, 6, 12}) {
    const double column_edge = n == 2 ? 90.0 : 60.0;
    for (int32_t b = 1; b < 2 * n; ++b) {
      if (b == n) continue;  // the equator: the module's edge is exact
      const double top = band_top(b, n);
      for (int ulps : {2, 6, 40}) {
        for (bool south : {true, false}) {
          // The band's latitude on the boundary, and the tip beyond it.
          const double edge = south ? top : up(top);
          const double lat0 = south ? edge + 5.0 : edge - 5.0;
          const double tip = south ? down(edge, ulps) : up(edge, ulps);
          double r = std::fabs(lat0 - tip);
          // The tip as the real numbers have it, lat0 -+ r, beyond the edge.
          while (south ? static_cast<Ld>(lat0) - r >= edge : static_cast<Ld>(lat0) + r <= edge) {
            r = up(r);
          }
          const Ld w = half_width_l(lat0, r, edge);
          const double lon0 = column_edge - static_cast<double>(0.9L * w);
          out.push_back({"n " + std::to_string(n) + " band " + std::to_string(b) +
                             (south ? " south tip " : " north tip ") + std::to_string(ulps) +
                             " ulps",
                         n,
                         lon0,
                         lat0,
                         r,
                         {column_edge, edge}});
        }
      }
    }
  }
  return out;
}

TEST(ConeEdges, TipJustBeyondABandBoundaryKeepsTheSliversColumns) {
  for (const Tip& t : tips()) {
    const int32_t n = t.n;
    // The probe lies in the sliver, in the column east of the boundary.
    ASSERT_EQ(tesmor_getraws(t.probe.lon, 45.0, n), tesmor_getraws(t.lon0, 45.0, n) + 1) << t.label;
    check_cone(t.label, t.lon0, t.lat0, t.r, kNoCaps, n, {t.probe});
    if (HasFatalFailure()) return;
  }
}

struct ConeCase {
  const char* why;
  double lon, lat, radius, limit;
  int32_t n;
};
void PrintTo(const ConeCase& c, std::ostream* os) { *os << c.why; }

class ConeEdgeCases : public ::testing::TestWithParam<ConeCase> {};

// The widest points of the cap, from the closed form: latitude
// asin(sin lat0 / cos r), half-width asin(sin r / cos lat0), each moved
// inward until it lies in the cap. None where the cap holds a pole, or is
// a point.
std::vector<LonLat> widest_points(double lon0, double lat0, double r) {
  if (r == 0.0 || !(std::fabs(std::sin(rad(lat0))) < std::cos(rad(r)))) return {};
  const double lat = deg(std::asin(std::sin(rad(lat0)) / std::cos(rad(r))));
  const double h = deg(std::asin(std::sin(rad(r)) / std::cos(rad(lat0))));
  return {inward(lon0, lat0, r, {reduced(lon0 + h), lat}),
          inward(lon0, lat0, r, {reduced(lon0 - h), lat})};
}

TEST_P(ConeEdgeCases, HoldTheSectorsOfTheirEdgeAndNoFarSector) {
  const ConeCase& c = GetParam();
  for (bool mirror : {false, true}) {
    const double lat = mirror ? -c.lat : c.lat;
    check_cone(std::string(c.why) + (mirror ? ", mirrored" : ""), c.lon, lat, c.radius, c.limit,
               c.n, widest_points(reduced(c.lon), lat, c.radius));
    if (HasFatalFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConeEdgeCases,
    ::testing::Values(
        // Widest latitudes inside a band whose edges the cap barely reaches:
        // only the widest latitude's half-width brings in the next column.
        ConeCase{"southern cone widest inside the band, n 2", 85.0, -40.0, 10.0, kNoCaps, 2},
        ConeCase{"southern cone widest inside the band, n 1", 175.0, -20.0, 15.0, kNoCaps, 1},
        ConeCase{"southern cone widest inside a band, n 19", 18.0, -55.0, 3.0, kNoCaps, 19},
        ConeCase{"southern cone widest under caps", 265.0, -45.0, 12.0, 75.0, 2},
        // Longitude 0 from both sides.
        ConeCase{"centred on longitude 0", 0.0, 10.0, 0.5, kNoCaps, 7},
        ConeCase{"centred a double short of 360", 359.99999999999994, 10.0, 0.5, kNoCaps, 7},
        ConeCase{"a point a double short of 360", 359.99999999999994, 10.0, 0.0, kNoCaps, 2},
        ConeCase{"a point on longitude 0", 0.0, 10.0, 0.0, kNoCaps, 2},
        ConeCase{"given just below 0, reduced to 0", -1e-14, 10.0, 1e-3, kNoCaps, 128},
        ConeCase{"given as 360", 360.0, 10.0, 1e-3, kNoCaps, 128},
        ConeCase{"centred at the tiniest longitude", 5e-324, -30.0, 2.0, 75.0, 19},
        // Edges on column boundaries: the west edge of a cone about the
        // equator at exactly 90, and a hair either side of it.
        ConeCase{"west edge on a column boundary", 91.0, 0.0, 1.0, kNoCaps, 2},
        ConeCase{"west edge a hair past a column boundary", 91.0, 0.0, 1.0 + 1e-13, kNoCaps, 2},
        ConeCase{"west edge a hair short of a column boundary", 91.0, 0.0, 1.0 - 1e-13, kNoCaps, 2},
        ConeCase{"east edge on a boundary not exact in doubles", 2 * (180.0 / 7) - 1.0, 0.0, 1.0,
                 kNoCaps, 7},
        ConeCase{"a point on a boundary not exact in doubles", 180.0, 20.0, 0.0, kNoCaps, 7},
        // Caps: an edge on the limit.
        ConeCase{"top on the cap's limit", 45.0, 70.0, 5.0, 75.0, 2},
        ConeCase{"a point on the cap's limit", 45.0, 75.0, 0.0, 75.0, 2}),
    by_reason);

struct BoxCase {
  const char* why;
  double lon_min, lon_max, lat_min, lat_max;
  int32_t n;
  double limit;
};
void PrintTo(const BoxCase& c, std::ostream* os) { *os << c.why; }

// The checks every box case gets: the sectors of its corners, of points on
// its edges and of their nearest doubles inward are in the cover, and every
// sector of the cover meets the box, within the bound, by the grid's
// definition.
void check_box(const std::string& label, const BoxCase& c) {
  SCOPED_TRACE(label);
  const auto cover = collect([&](int32_t* out, int64_t cap) {
    return tesmor_grid_box_sectors(c.lon_min, c.lon_max, c.lat_min, c.lat_max, c.limit, c.n, out,
                                   cap);
  });
  ASSERT_FALSE(cover.empty());
  ASSERT_GE(cover[0], 0);
  const double start = reduced(c.lon_min);
  const double end = reduced(c.lon_max);
  const bool whole = c.lon_max - c.lon_min >= 360.0;
  const double width = whole ? 360.0 : end >= start ? end - start : end + 360.0 - start;
  std::vector<double> lons = {start, end};
  if (width > 0.0) {
    lons.push_back(reduced(up(start)));
    lons.push_back(end > 0.0 ? down(end) : down(360.0));
    for (int k = 1; k < 16; ++k) lons.push_back(reduced(start + width * k / 16.0));
  }
  std::vector<double> lats = {c.lat_min, c.lat_max, (c.lat_min + c.lat_max) / 2.0};
  if (c.lat_max > c.lat_min) {
    lats.push_back(up(c.lat_min));
    lats.push_back(down(c.lat_max));
  }
  for (double lon : lons) {
    for (double lat : lats) {
      ASSERT_TRUE(contains(cover, sector_at(lon, lat, c.limit, c.n)))
          << "point " << lon << ", " << lat << " sector " << sector_at(lon, lat, c.limit, c.n);
    }
  }
  for (int32_t s : cover) {
    const Rect r = defined_rect(s, c.limit, c.n);
    ASSERT_TRUE(lons_meet(start, width, r.lon_min, r.lon_max - r.lon_min) &&
                r.lat_min <= c.lat_max + kTight && r.lat_max >= c.lat_min - kTight)
        << "sector " << s;
  }
}

class BoxEdgeCases : public ::testing::TestWithParam<BoxCase> {};

TEST_P(BoxEdgeCases, HoldTheSectorsOfTheirEdgeAndOnlySectorsTheyMeet) {
  const BoxCase& c = GetParam();
  check_box(c.why, c);
  if (HasFatalFailure()) return;
  BoxCase m = c;
  m.lat_min = -c.lat_max;
  m.lat_max = -c.lat_min;
  check_box(std::string(c.why) + ", mirrored", m);
}

// The module's edges, from the module: band 1's top on n = 2 (30 in the
// grid's definition) and near the equator; columns of n = 7 and 19, whose
// boundaries k * 180 / n are not exact in doubles.
const double kTop30 = band_top(1, 2);
const double kTop0 = band_top(2, 2);
const double kW7 = 180.0 / 7;
const double kW19 = 180.0 / 19;

INSTANTIATE_TEST_SUITE_P(
    Cases, BoxEdgeCases,
    ::testing::Values(
        BoxCase{"west edge on a column boundary", 90.0, 135.0, 10.0, 20.0, 2, kNoCaps},
        BoxCase{"west edge a double short of it", down(90.0), 135.0, 10.0, 20.0, 2, kNoCaps},
        BoxCase{"west edge a double past it", up(90.0), 135.0, 10.0, 20.0, 2, kNoCaps},
        BoxCase{"east edge on a column boundary", 45.0, 90.0, 10.0, 20.0, 2, kNoCaps},
        BoxCase{"east edge a double short of it", 45.0, down(90.0), 10.0, 20.0, 2, kNoCaps},
        BoxCase{"east edge a double past it", 45.0, up(90.0), 10.0, 20.0, 2, kNoCaps},
        BoxCase{"bottom on the module's band edge", 10.0, 20.0, kTop30, 40.0, 2, kNoCaps},
        BoxCase{"bottom a double above the band edge", 10.0, 20.0, up(kTop30), 40.0, 2, kNoCaps},
        BoxCase{"bottom a double below the band edge", 10.0, 20.0, down(kTop30), 40.0, 2, kNoCaps},
        BoxCase{"top on the module's band edge", 10.0, 20.0, 20.0, kTop30, 2, kNoCaps},
        BoxCase{"top a double above the band edge", 10.0, 20.0, 20.0, up(kTop30), 2, kNoCaps},
        BoxCase{"top on the band edge by the equator", 10.0, 20.0, -5.0, kTop0, 2, kNoCaps},
        BoxCase{"top a double above the equator's edge", 10.0, 20.0, -5.0, up(kTop0), 2, kNoCaps},
        BoxCase{"a line of latitude on the band edge", 10.0, 20.0, kTop30, kTop30, 2, kNoCaps},
        BoxCase{"edges on k * fl(180 / 7)", 2 * kW7, 5 * kW7, 1.0, 2.0, 7, kNoCaps},
        BoxCase{"edges on fl(k * 180 / 7)", 2 * 180.0 / 7, 5 * 180.0 / 7, 1.0, 2.0, 7, kNoCaps},
        BoxCase{"edges 8 doubles inside boundaries of n 7", up(2 * kW7, 8), down(5 * kW7, 8), 1.0,
                2.0, 7, kNoCaps},
        BoxCase{"edges 8 doubles outside boundaries of n 7", down(2 * kW7, 8), up(5 * kW7, 8), 1.0,
                2.0, 7, kNoCaps},
        BoxCase{"edges on boundaries of n 19", 7 * kW19, 9 * kW19, -3.0, 3.0, 19, kNoCaps},
        // An east edge on a column's first longitude that the box's start
        // plus its width rounds a double short of.
        BoxCase{"east edge that start plus width rounds short of, n 11", 0.10961741951558857,
                16.363636363636363, 10.0, 20.0, 11, kNoCaps},
        BoxCase{"east edge that start plus width rounds short of, n 7", 65.5956393849016,
                334.2857142857143, 10.0, 20.0, 7, kNoCaps},
        // Longitude 0 from both sides.
        BoxCase{"across 0 from a double short of 360", 359.9999999999999, 1e-13, 10.0, 20.0, 7,
                kNoCaps},
        BoxCase{"ending at 360, which is longitude 0", 270.0, 360.0, 10.0, 20.0, 2, kNoCaps},
        BoxCase{"ending at 0", 270.0, 0.0, 10.0, 20.0, 2, kNoCaps},
        BoxCase{"ending at minus 0", 270.0, -0.0, 10.0, 20.0, 2, kNoCaps},
        BoxCase{"ending at 720", 270.0, 720.0, 10.0, 20.0, 2, kNoCaps},
        BoxCase{"ending a double short of 360", 270.0, down(360.0), 10.0, 20.0, 2, kNoCaps},
        BoxCase{"from a double short of 360 to 0", down(360.0), 0.0, 10.0, 20.0, 2, kNoCaps},
        BoxCase{"from just below 0, which rounds to 0", -1e-14, 1e-14, 10.0, 20.0, 2, kNoCaps},
        BoxCase{"a double short of the whole circle", 10.0, 10.0 + down(360.0), 10.0, 20.0, 7,
                kNoCaps},
        BoxCase{"the single meridian 0", 0.0, 0.0, 10.0, 20.0, 2, kNoCaps},
        BoxCase{"the single meridian 360", 360.0, 360.0, 10.0, 20.0, 2, kNoCaps},
        // Caps: edges on the limit and a double either side.
        BoxCase{"top on the cap's limit", 10.0, 20.0, 60.0, 75.0, 2, 75.0},
        BoxCase{"top a double above the cap's limit", 10.0, 20.0, 60.0, up(75.0), 2, 75.0},
        BoxCase{"bottom on the cap's limit", 10.0, 20.0, 75.0, 80.0, 2, 75.0},
        BoxCase{"column edges at the largest order", 2 * (180.0 / TESMOR_MAX_ORDER),
                5 * (180.0 / TESMOR_MAX_ORDER), -1e-3, 1e-3, TESMOR_MAX_ORDER, kNoCaps}),
    by_reason);

// Caps at limits of 0, below 0 and at or beyond the poles, as tesmor_getsect
// decides them: the north cap (0) takes every latitude above the limit, the
// south cap (4n^2 + 1) every other latitude below -limit, and the grid the
// rest; so a negative limit leaves no grid sector, the south cap being the
// latitudes at and below the limit. n = 2, longitudes 10 to 20 (column 1).
// The sectors that the region's points have must be in the cover; those
// within the bound of it (a cap whose edge the region touches) may be; no
// other may.
struct CapCase {
  const char* why;
  bool is_cone;  // cone: lon, lat, radius in a, b, c; box: 10 to 20 by lat a to b
  double a, b, c;
  double limit;
  std::vector<int32_t> must, may;
};
void PrintTo(const CapCase& c, std::ostream* os) { *os << c.why; }

class CapLimits : public ::testing::TestWithParam<CapCase> {};

TEST_P(CapLimits, FollowTheModulesCaps) {
  const CapCase& c = GetParam();
  const auto cover =
      c.is_cone ? cone(c.a, c.b, c.c, c.limit, 2) : collect([&](int32_t* out, int64_t cap) {
        return tesmor_grid_box_sectors(10.0, 20.0, c.a, c.b, c.limit, 2, out, cap);
      });
  for (int32_t s : c.must) EXPECT_TRUE(contains(cover, s)) << "sector " << s << " missing";
  for (int32_t s : cover) {
    EXPECT_TRUE(contains(c.must, s) || contains(c.may, s)) << "sector " << s << " in the cover";
  }
  if (c.is_cone) {
    check_cone(c.why, c.a, c.b, c.c, c.limit, 2, {});
  } else {
    check_box(c.why, BoxCase{c.why, 10.0, 20.0, c.a, c.b, 2, c.limit});
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CapLimits,
    ::testing::Values(
        CapCase{
            "limit minus 5: all above it is the north cap", false, -3.0, 10.0, 0, -5.0, {0}, {}},
        CapCase{
            "limit minus 5: all below it is the south cap", false, -10.0, -7.0, 0, -5.0, {17}, {}},
        CapCase{"limit minus 5: across it, both caps", false, -6.0, -4.0, 0, -5.0, {0, 17}, {}},
        CapCase{"limit minus 5: on it is the south cap", false, -5.0, -5.0, 0, -5.0, {17}, {0}},
        CapCase{
            "limit minus 5: a double above it is north", false, up(-5.0), 5.0, 0, -5.0, {0}, {17}},
        CapCase{"limit minus 5: from it to 5, both caps", false, -5.0, 5.0, 0, -5.0, {0, 17}, {}},
        CapCase{"limit minus 5: a cone across it", true, 45.0, -5.0, 1.0, -5.0, {0, 17}, {}},
        CapCase{
            "limit minus 5: a cone about the south pole", true, 45.0, -90.0, 5.0, -5.0, {17}, {}},
        CapCase{"limit minus 5: a cone on the equator", true, 45.0, 0.0, 1.0, -5.0, {0}, {}},
        CapCase{"limit 0: the equator is the grid's", false, 0.0, 0.0, 0, 0.0, {9}, {0, 17}},
        CapCase{"limit 0: minus 0 is the equator", false, -0.0, -0.0, 0, 0.0, {9}, {0, 17}},
        CapCase{"limit 0: across the equator", false, -1.0, 1.0, 0, 0.0, {0, 9, 17}, {}},
        CapCase{"limit 0: from the equator north", false, 0.0, 1.0, 0, 0.0, {0, 9}, {17}},
        CapCase{"limit 0: from the equator south", false, -1.0, 0.0, 0, 0.0, {9, 17}, {0}},
        CapCase{"limit 0: north of the equator", false, 1.0, 2.0, 0, 0.0, {0}, {}},
        CapCase{"limit minus 0: as 0", false, -2.0, -1.0, 0, -0.0, {17}, {}},
        CapCase{"limit 0: a point on the equator", true, 15.0, 0.0, 0.0, 0.0, {9}, {0, 17}},
        CapCase{"limit 0: a cone on the equator", true, 15.0, 0.0, 1.0, 0.0, {0, 9, 17}, {}},
        CapCase{"limit minus 90: the south pole alone is the south cap",
                false,
                -90.0,
                -90.0,
                0,
                -90.0,
                {17},
                {0}},
        CapCase{"limit minus 90: near the south pole", false, -90.0, -89.0, 0, -90.0, {0, 17}, {}},
        CapCase{"limit minus 90: a cone about the south pole",
                true,
                0.0,
                -90.0,
                1.0,
                -90.0,
                {0, 17},
                {}},
        CapCase{
            "limit minus 95: everything is the north cap", false, -90.0, 90.0, 0, -95.0, {0}, {}},
        CapCase{
            "limit minus 95: a cone about the south pole", true, 0.0, -90.0, 5.0, -95.0, {0}, {}},
        CapCase{"limit minus inf: everything is the north cap",
                false,
                -90.0,
                -80.0,
                0,
                -INFINITY,
                {0},
                {}},
        CapCase{"limit a double below 90: the pole alone is a cap",
                false,
                80.0,
                90.0,
                0,
                down(90.0),
                {0, 1},
                {}},
        CapCase{"limit a double below 90: the south pole",
                false,
                -90.0,
                -80.0,
                0,
                down(90.0),
                {13, 17},
                {}},
        CapCase{"limit 90: no caps", false, 80.0, 90.0, 0, 90.0, {1}, {}},
        CapCase{"limit inf: no caps", false, -80.0, -70.0, 0, INFINITY, {13}, {}}),
    by_reason);

// Which sector numbers occur on the grid of order 2 at limits of 0, below 0
// and at or beyond the poles: those that tesmor_getsect gives some point,
// gathered over every column and the latitudes where anything changes (the
// limits and the band edges, a few doubles either side, the poles and
// zeros) and a fine grid between; the grid functions must take exactly
// those as sectors and refuse the rest.
struct LimitCase {
  const char* why;
  double limit;
};
void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.why; }

class SectorsThatOccur : public ::testing::TestWithParam<LimitCase> {};

TEST_P(SectorsThatOccur, AreThoseTheModuleGivesAPoint) {
  const double limit = GetParam().limit;
  const int32_t n = 2;
  std::vector<double> lats = {90.0, -90.0, 0.0, -0.0, 5e-324, -5e-324};
  for (double edge : {limit, -limit, band_top(1, n), band_top(2, n), band_top(3, n)}) {
    if (!(std::fabs(edge) <= 90.0)) continue;
    for (int k = -4; k <= 4; ++k) lats.push_back(k < 0 ? down(edge, -k) : up(edge, k));
  }
  for (int k = 0; k <= 1800; ++k) lats.push_back(-90.0 + k * 0.1);
  std::vector<bool> given(4 * n * n + 2, false);
  for (double lon : {45.0, 135.0, 225.0, 315.0}) {
    for (double lat : lats) {
      if (std::fabs(lat) <= 90.0) given.at(tesmor_getsect(lon, lat, limit, n)) = true;
    }
  }
  for (int32_t s = 0; s <= 4 * n * n + 1; ++s) {
    double bounds[4];
    const int32_t result = tesmor_grid_sector_bounds(s, limit, n, bounds);
    EXPECT_EQ(result, given[s] ? 0 : TESMOR_GRID_ESECTOR) << "sector " << s;
    double lon, lat;
    EXPECT_EQ(tesmor_grid_sector_centre(s, limit, n, &lon, &lat), result) << "sector " << s;
    if (result == 0) {
      EXPECT_EQ(tesmor_getsect(lon, lat, limit, n), s) << "centre of " << s;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SectorsThatOccur,
    ::testing::Values(LimitCase{"limit 75", 75.0}, LimitCase{"limit 0: the equator's band", 0.0},
                      LimitCase{"limit minus 0: as 0", -0.0},
                      LimitCase{"the smallest positive limit", 5e-324},
                      LimitCase{"the smallest negative limit: caps only", -5e-324},
                      LimitCase{"limit minus 5: caps only", -5.0},
                      LimitCase{"limit minus 90: the south pole is the south cap", -90.0},
                      LimitCase{"a double below minus 90: the north cap only", down(-90.0)},
                      LimitCase{"limit minus inf: the north cap only", -INFINITY},
                      LimitCase{"a double below 90: the poles are caps", down(90.0)},
                      LimitCase{"limit 90: no caps", 90.0}),
    by_reason);

}  // namespace
