// SPDX-License-Identifier: MIT
// Covers of cones, boxes and polygons: complete against the module's own
// point functions (every sampled point's sector is in the cover) and tight
// against the grid's definition (no sector farther than the bound).
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "case_name.h"
#include "grid_test_support.h"

namespace {

using namespace grid_test;

// A NaN limit asks for the raw grid without polar caps. NaN is unequal to itself, so code that
// must recognise it needs isnan, not ==.
constexpr double kNoCaps = NAN;
// Slack in degrees that the tightness checks add to a radius or latitude, so rounding in a
// sector's computed edge is not taken for a far sector.
constexpr double kTight = TESMOR_GRID_TIGHTNESS_DEG;

// Each case's test is named after its reason.
constexpr auto by_reason = [](const auto& info) {
  // GoogleTest rejects duplicate parameter names within a suite, so the reasons must still differ
  // once case_name has converted them. The parameterised tests also seed their random points from
  // the reason, so rewording one changes its sample.
  return tesmor_support::case_name(info.param.why);
};

struct ConeCase {
  const char* why;
  // A NaN lon or lat is drawn afresh on each trial, independently of the other; the radius is in
  // degrees. The test crosses each order with each limit.
  double lon, lat, radius;  // lat NAN: random
  std::vector<int32_t> orders;
  std::vector<double> limits;
};
void PrintTo(const ConeCase& c, std::ostream* os) { *os << c.why; }

const std::vector<ConeCase>& cone_cases() {
  // A function-local static is built on first call, so the table is ready when the suite
  // registration asks for it, whatever the order of static initialisation. The off-centre pole
  // case reaches 85 + 10 = 95, five degrees past the pole; the "just past" one passes it by only
  // 1e-6 degrees.
  static const std::vector<ConeCase> cases = {
      {"small cones anywhere", NAN, NAN, 0.01, {3, 128, 1000}, {kNoCaps, 75.0}},
      {"tiny cones at the largest order", NAN, NAN, 1e-4, {TESMOR_MAX_ORDER}, {kNoCaps, 80.0}},
      {"a radius of 0 is the point itself", 123.456, 12.345, 0.0, {2, 128}, {kNoCaps}},
      {"a cone on a column boundary", 90.0, 10.0, 0.0, {2, 7}, {kNoCaps}},
      {"middle cones", NAN, NAN, 10.0, {1, 2, 7, 19, 128}, {kNoCaps, 75.0, 30.0, 0.0, -5.0}},
      {"large cones", NAN, NAN, 120.0, {1, 3, 19, 128}, {kNoCaps, 60.0}},
      {"almost the whole sphere", 10.0, 20.0, 179.9, {2, 19, 128}, {kNoCaps, 89.0}},
      {"a cone about the north pole", 0.0, 90.0, 5.0, {1, 2, 128}, {kNoCaps, 88.0}},
      {"a cone about the south pole", 200.0, -90.0, 5.0, {2, 128}, {kNoCaps, 88.0}},
      {"a cone holding a pole off centre", 45.0, 85.0, 10.0, {2, 19, 128}, {kNoCaps, 89.0}},
      {"a cone reaching just past a pole", 300.0, -80.0, 10.000001, {7, 128}, {kNoCaps}},
      {"across longitude 0", 359.999, -30.0, 2.0, {7, 128, 1000}, {kNoCaps, 75.0}},
      {"centred on longitude 0", 0.0, 5.0, 1.0, {7, 128}, {kNoCaps}},
      {"on the north cap's edge", 60.0, 75.0, 0.5, {2, 128}, {75.0}},
      {"on the south cap's edge", 60.0, -75.0, 0.5, {2, 128}, {75.0}},
      {"crossing a band boundary", 10.0, 30.0, 0.001, {2}, {kNoCaps}},
  };
  return cases;
}

// Points inside the cap and on its edge; random ones, then the case's.
std::vector<LonLat> cone_points(Vec centre, double radius, std::mt19937_64& rng) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<LonLat> points;
  for (int i = 0; i < 600; ++i) {
    // The area of a disc grows with the square of its radius, so the square root spreads the first
    // 400 points roughly evenly: u = 0.25 lands at half the radius. The last 200 sit on the edge
    // itself, where a cover is most likely to miss a sector.
    const double d = i < 400 ? radius * std::sqrt(u(rng)) : radius;
    // The distance is in degrees but the bearing is in radians.
    points.push_back(lonlat(offset(centre, d, 2.0 * kPi * u(rng))));
  }
  points.push_back(lonlat(centre));
  return points;
}

class ConeCovers : public ::testing::TestWithParam<ConeCase> {};

// Completeness is checked through sector_at and tightness through defined_rect. Both are needed: a
// cover of the whole grid would pass the first alone, and one lacking sectors could pass the
// second.
TEST_P(ConeCovers, HoldEveryPointsSectorAndNoFarSector) {
  const ConeCase& c = GetParam();
  // Seeding from the text repeats the same points from run to run with one standard library;
  // std::hash may give another seed under a different one.
  std::mt19937_64 rng(std::hash<std::string>{}(c.why));
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (int trial = 0; trial < 6; ++trial) {
    const double lon = std::isnan(c.lon) ? 360.0 * u(rng) : c.lon;
    // The arcsine of a uniform value in [-1, 1] spreads centres evenly over the sphere, for
    // example u = 0.75 gives latitude 30. A uniform latitude would crowd them towards the poles.
    const double lat = std::isnan(c.lat) ? deg(std::asin(2.0 * u(rng) - 1.0)) : c.lat;
    const Vec centre = vec(lon, lat);
    const auto points = cone_points(centre, c.radius, rng);
    for (int32_t n : c.orders) {
      for (double limit : c.limits) {
        const auto cover = cone(lon, lat, c.radius, limit, n);
        // An error arrives as a lone negative code in the vector, so the sign of the first element
        // tells a cover from a refusal. The emptiness check has to come first, because the next
        // line indexes the vector.
        ASSERT_FALSE(cover.empty());
        ASSERT_GE(cover[0], 0) << c.why;
        for (const LonLat& p : points) {
          ASSERT_TRUE(contains(cover, sector_at(p.lon, p.lat, limit, n)))
              << c.why << ": n " << n << " limit " << limit << " centre " << lon << ", " << lat
              << " point " << p.lon << ", " << p.lat;
        }
        for (int32_t s : cover) {
          const Rect r = defined_rect(s, limit, n);
          ASSERT_LE(distance_to_rect_deg(lon, lat, r), c.radius + kTight)
              << c.why << ": sector " << s << " n " << n << " limit " << limit;
        }
        // The order check precedes the duplicate check because adjacent_find sees only neighbours:
        // equal sectors are sure to be neighbours only in a sorted list.
        ASSERT_TRUE(std::is_sorted(cover.begin(), cover.end()));
        ASSERT_EQ(std::adjacent_find(cover.begin(), cover.end()), cover.end());
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ConeCovers, ::testing::ValuesIn(cone_cases()), by_reason);

TEST(ConeCovers, SmallConeAtTheLargestOrderHoldsOnlyTheSectorsItMeets) {
  // A cone of 0.01 degrees at order TESMOR_MAX_ORDER (sectors about 0.0078 degrees
  // wide) meets a handful of sectors: the cover must not grow with n^2.
  const auto cover = cone(10.0, 20.0, 0.01, kNoCaps, TESMOR_MAX_ORDER);
  EXPECT_GE(cover.size(), 4u);
  // At latitude 20 the cone spans about 0.02 / cos(20) = 0.0213 degrees of longitude, under three
  // column widths, so it meets at most four columns. The bound of 40 leaves room for the bands,
  // against some 2.1 billion sectors in the grid (4n^2).
  EXPECT_LE(cover.size(), 40u);
}

// The point functions place (90, 0) in sector 10 alone, but a cone of radius 0 also takes the
// sectors that touch the point. With n = 2 a row has four columns, so columns 1 and 2 of bands 1
// and 2 give 4 + 1, 4 + 2, 8 + 1 and 8 + 2.
TEST(ConeCovers, PointOnTheEquatorAndAColumnBoundaryMeetsTheFourSectorsAroundIt) {
  // n = 2: the point (90, 0) is a corner of sectors 5, 6, 9 and 10.
  EXPECT_EQ(cone(90.0, 0.0, 0.0, kNoCaps, 2), (std::vector<int32_t>{5, 6, 9, 10}));
  // A point well inside sector 6 gives it alone.
  EXPECT_EQ(cone(135.0, 15.0, 0.0, kNoCaps, 2), (std::vector<int32_t>{6}));
  // The north cap alone, and a cone about the pole over a cap at 88.
  EXPECT_EQ(cone(0.0, 90.0, 1.0, 88.0, 2), (std::vector<int32_t>{0}));
  // Radius 2.5 reaches down to latitude 87.5, below the cap's limit of 88, so the cap (sector 0)
  // is joined by all four columns of the band under it. Radius 1 stops at 89 and stays within the
  // cap.
  EXPECT_EQ(cone(0.0, 90.0, 2.5, 88.0, 2), (std::vector<int32_t>{0, 1, 2, 3, 4}));
}

// Regions whose edge stops 1e-8 degrees short of a sector boundary (ten
// times the bound): the sector beyond must stay out, and the one inside in.
TEST(ConeCovers, EdgesJustShortOfABoundaryLeaveTheSectorBeyondOut) {
  const double gap = 1e-8;
  const double w7 = 180.0 / 7;
  const double band_top = deg(std::asin(1.0 / 2.0));  // 30: bands 0 and 1 of n = 2
  struct Case {
    const char* why;
    double lon, lat, radius, limit;
    int32_t n;
    // Sectors count from 1 as 2n * band + column, with bands from 0 at the north and columns from
    // 1 at longitude 0. The caps take 0 and 4n^2 + 1, which is 17 for n = 2. For n = 7 a row holds
    // 14, so band 7, column 3 is 7 * 14 + 3 = 101.
    int32_t out, in;
  };
  const Case cases[] = {
      {"west edge just east of the column boundary at 90", 90.0 + 1.0 + gap, 0.0, 1.0, kNoCaps, 2,
       9, 10},
      {"east edge just west of it", 90.0 - 1.0 - gap, 0.0, 1.0, kNoCaps, 2, 10, 9},
      {"a boundary not exact in doubles (n = 7, column 3 from 2w)", 2 * w7 + 0.5 + gap, 0.0, 0.5,
       kNoCaps, 7, 7 * 14 + 2, 7 * 14 + 3},
      {"bottom just above the band boundary at 30", 45.0, band_top + 2.0 + gap, 2.0, kNoCaps, 2, 5,
       1},
      {"top just below it", 45.0, band_top - 2.0 - gap, 2.0, kNoCaps, 2, 1, 5},
      {"top just below the cap limit", 45.0, 75.0 - 2.0 - gap, 2.0, 75.0, 2, 0, 1},
      {"bottom just above the south cap", 45.0, -75.0 + 2.0 + gap, 2.0, 75.0, 2, 17, 13},
  };
  for (const Case& c : cases) {
    // The east and west cases are centred on the equator because only there does a cone reach
    // exactly its radius in longitude; elsewhere it reaches further and would cross the boundary.
    // These cones meet other sectors too, hence membership checks instead of whole covers.
    const auto cover = cone(c.lon, c.lat, c.radius, c.limit, c.n);
    EXPECT_FALSE(contains(cover, c.out)) << c.why;
    EXPECT_TRUE(contains(cover, c.in)) << c.why;
  }
  // The same for a polygon: a triangle whose westmost vertex and lowest
  // edge stop short of column 2's and band 0's boundaries (n = 2).
  const double lons[] = {90.0 + gap, 120.0, 100.0};
  // Polygon edges are great-circle arcs, which bulge towards the pole in the northern hemisphere,
  // so the triangle's lowest point is its vertex at band_top + gap and not somewhere along an
  // edge.
  const double lats[] = {band_top + 1.0, band_top + gap, band_top + 20.0};
  const auto tri = collect([&](int32_t* out, int64_t cap) {
    return tesmor_grid_polygon_sectors(lons, lats, 3, kNoCaps, 2, out, cap);
  });
  EXPECT_EQ(tri, (std::vector<int32_t>{2})) << "triangle inside sector 2";
}

struct BoxCase {
  const char* why;
  // lon_min may exceed lon_max, in which case the box runs east across longitude 0: 350 to 10 is
  // 20 degrees wide.
  double lon_min, lon_max, lat_min, lat_max;
  int32_t n;
  double limit;
};
void PrintTo(const BoxCase& c, std::ostream* os) { *os << c.why; }

class BoxCovers : public ::testing::TestWithParam<BoxCase> {};

TEST_P(BoxCovers, HoldEveryPointsSectorAndOnlySectorsTheyMeet) {
  const BoxCase& c = GetParam();
  const auto cover = collect([&](int32_t* out, int64_t cap) {
    return tesmor_grid_box_sectors(c.lon_min, c.lon_max, c.lat_min, c.lat_max, c.limit, c.n, out,
                                   cap);
  });
  ASSERT_FALSE(cover.empty());
  ASSERT_GE(cover[0], 0);
  // The inner fmod keeps the sign of its input, so 360 is added and the remainder taken again: -10
  // becomes 350, while 460 becomes 100.
  const double start = std::fmod(std::fmod(c.lon_min, 360.0) + 360.0, 360.0);
  const double end = std::fmod(std::fmod(c.lon_max, 360.0) + 360.0, 360.0);
  // The full circle must be tested on the raw values first: 0 to 360 reduces to start = end = 0,
  // which would otherwise read as a single meridian of width 0. For 350 to 10 the last branch
  // gives 10 + 360 - 350 = 20.
  const double width = c.lon_max - c.lon_min >= 360.0 ? 360.0
                       : end >= start                 ? end - start
                                                      : end + 360.0 - start;
  std::mt19937_64 rng(std::hash<std::string>{}(c.why));
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (int i = 0; i < 3000; ++i) {
    // Inside, then on each edge and corner exactly.
    double lon = start + width * u(rng);
    double lat = c.lat_min + (c.lat_max - c.lat_min) * u(rng);
    // The moduli 5 and 7 share no factor, so each pairing of a longitude edge with a latitude edge
    // turns up within 35 steps. At i = 11, for example, 11 % 5 = 1 and 11 % 7 = 4 give the corner
    // at start and lat_max.
    if (i % 5 == 1) lon = start;
    if (i % 5 == 2) lon = start + width;
    if (i % 7 == 3) lat = c.lat_min;
    if (i % 7 == 4) lat = c.lat_max;
    // start + width can pass 360 when the box crosses longitude 0, as 350 + 20 = 370, so the
    // longitude is reduced before the lookup.
    lon = std::fmod(lon, 360.0);
    ASSERT_TRUE(contains(cover, sector_at(lon, lat, c.limit, c.n)))
        << c.why << ": point " << lon << ", " << lat;
  }
  for (int32_t s : cover) {
    const Rect r = defined_rect(s, c.limit, c.n);
    // Box and sector are both rectangles in longitude and latitude, so they meet exactly when
    // their ranges overlap in each coordinate separately.
    EXPECT_TRUE(lons_meet(start, width, r.lon_min, r.lon_max - r.lon_min) &&
                r.lat_min <= c.lat_max + kTight && r.lat_max >= c.lat_min - kTight)
        << c.why << ": sector " << s;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BoxCovers,
    ::testing::Values(
        BoxCase{"a box inside one band", 10.0, 50.0, 31.0, 40.0, 2, kNoCaps},
        BoxCase{"edges on column and band boundaries", 90.0, 180.0, 0.0, 30.0, 2, kNoCaps},
        BoxCase{"across longitude 0", 350.0, 10.0, -5.0, 5.0, 7, kNoCaps},
        BoxCase{"given as negative to positive", -10.0, 10.0, -5.0, 5.0, 7, kNoCaps},
        BoxCase{"the full circle of longitude", 0.0, 360.0, 60.0, 90.0, 19, 75.0},
        BoxCase{"full circle from a shifted start", 100.0, 460.0, -90.0, -80.0, 19, kNoCaps},
        BoxCase{"up to the caps' limits", 20.0, 30.0, -75.0, 75.0, 3, 75.0},
        BoxCase{"a single meridian", 60.0, 60.0, -10.0, 10.0, 3, kNoCaps},
        BoxCase{"a column boundary that is not exact in doubles", 180.0, 200.0, 1.0, 2.0, 7,
                kNoCaps},
        BoxCase{"a small box at the largest order", 33.3, 33.31, -44.4, -44.39, TESMOR_MAX_ORDER,
                kNoCaps}),
    by_reason);

TEST(BoxCovers, EdgesOnBoundariesBringInOnlyTheColumnAndBandTheyBelongTo) {
  // n = 2: lon 90 belongs to column 2, lat 0 to band 2, lat 30 to band 1.
  const auto cover = collect([](int32_t* out, int64_t cap) {
    // Edges follow the point functions' ownership: longitudes 0 to 90 fall in columns 1 and 2,
    // latitudes 30 to 0 in bands 1 and 2. Band 0 only touches latitude 30 and column 4 only
    // touches longitude 0, so neither comes in.
    return tesmor_grid_box_sectors(0.0, 90.0, 0.0, 30.0, kNoCaps, 2, out, cap);
  });
  EXPECT_EQ(cover, (std::vector<int32_t>{5, 6, 9, 10}));
}

// Star-shaped polygons about a centre, vertices in order of direction, so
// that the triangles (centre, vertex, next vertex) tile them.
struct Star {
  Vec centre;
  std::vector<Vec> vertices;
};
// Draws sets of bearings until one passes the gap test, then gives each bearing its own distance
// between r_min and r_max degrees. k must be at least 3: with one or two bearings the widest gap
// is at least 180 degrees and the loop would not end.
Star make_star(Vec centre, int k, double r_min, double r_max, std::mt19937_64& rng) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (;;) {
    std::vector<double> az(static_cast<size_t>(k));
    for (double& a : az) a = 2.0 * kPi * u(rng);
    std::sort(az.begin(), az.end());
    // Start with the gap that wraps from the last bearing round to the first, which the loop over
    // neighbours does not visit.
    double widest = az.front() + 2.0 * kPi - az.back();
    for (size_t i = 1; i < az.size(); ++i) widest = std::max(widest, az[i] - az[i - 1]);
    // With a gap of 180 degrees or more the centre would no longer lie inside the polygon, and the
    // triangles would not tile it. Stopping at 170 also keeps them from becoming nearly flat.
    if (widest > rad(170.0)) continue;
    Star star{centre, {}};
    for (double a : az)
      star.vertices.push_back(offset(centre, r_min + (r_max - r_min) * u(rng), a));
    return star;
  }
}

std::vector<int32_t> polygon(const std::vector<Vec>& vertices, double limit, int32_t n,
                             bool reverse) {
  std::vector<double> lons, lats;
  for (const Vec& v : vertices) {
    const LonLat p = lonlat(v);
    lons.push_back(p.lon);
    lats.push_back(p.lat);
  }
  // Both arrays are reversed together so that each longitude keeps its latitude; only the winding
  // direction changes.
  if (reverse) {
    std::reverse(lons.begin(), lons.end());
    std::reverse(lats.begin(), lats.end());
  }
  return collect([&](int32_t* out, int64_t cap) {
    return tesmor_grid_polygon_sectors(lons.data(), lats.data(), static_cast<int64_t>(lons.size()),
                                       limit, n, out, cap);
  });
}

struct PolygonCase {
  const char* why;
  double lat;  // NAN: random
  // Distances of the vertices from the centre in degrees. Equal values put the vertices on one
  // circle, which makes the polygon convex.
  double r_min, r_max;
  int k;
  std::vector<int32_t> orders;
  double limit;
};
void PrintTo(const PolygonCase& c, std::ostream* os) { *os << c.why; }

class PolygonCovers : public ::testing::TestWithParam<PolygonCase> {};

// Checks completeness only, by sampling the triangles that make up each star. Tightness for
// polygons is left to the comparison with cones below.
TEST_P(PolygonCovers, HoldEveryPointsSector) {
  const PolygonCase& c = GetParam();
  std::mt19937_64 rng(std::hash<std::string>{}(c.why));
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (int trial = 0; trial < 8; ++trial) {
    const double lat = std::isnan(c.lat) ? deg(std::asin(2.0 * u(rng) - 1.0)) : c.lat;
    const Star star = make_star(vec(360.0 * u(rng), lat), c.k, c.r_min, c.r_max, rng);
    std::vector<LonLat> points;
    const size_t k = star.vertices.size();
    for (size_t i = 0; i < k; ++i) {
      const Vec a = star.vertices[i];
      const Vec b = star.vertices[(i + 1) % k];
      for (int j = 0; j < 150; ++j) {
        double w0 = u(rng), w1 = u(rng), w2 = u(rng);
        // A sum of the three vectors with non-negative weights points into the spherical triangle
        // they span. It is not of unit length, so only its direction counts. Dropping the centre's
        // weight on the next line puts the point on the arc from a to b.
        points.push_back(lonlat(w0 * star.centre + w1 * a + w2 * b));
        points.push_back(lonlat(w1 * a + w2 * b));  // on the edge
      }
      points.push_back(lonlat(a));
    }
    for (int32_t n : c.orders) {
      // The same points must be covered whichever way the vertices wind, so winding must not
      // select the outside of the polygon.
      for (bool reverse : {false, true}) {
        const auto cover = polygon(star.vertices, c.limit, n, reverse);
        ASSERT_FALSE(cover.empty());
        ASSERT_GE(cover[0], 0) << c.why;
        for (const LonLat& p : points) {
          ASSERT_TRUE(contains(cover, sector_at(p.lon, p.lat, c.limit, n)))
              << c.why << ": n " << n << " point " << p.lon << ", " << p.lat;
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PolygonCovers,
    ::testing::Values(
        PolygonCase{"convex triangles", NAN, 5.0, 5.0, 3, {2, 19, 128}, kNoCaps},
        PolygonCase{"concave stars", NAN, 2.0, 20.0, 9, {7, 128}, kNoCaps},
        PolygonCase{"stars about the north pole", 90.0, 3.0, 30.0, 7, {2, 128}, 75.0},
        PolygonCase{"stars about the south pole", -90.0, 3.0, 30.0, 7, {19}, kNoCaps},
        PolygonCase{"stars holding a pole off centre", 85.0, 10.0, 20.0, 6, {128}, kNoCaps},
        PolygonCase{"large stars", NAN, 30.0, 80.0, 8, {3, 19}, 60.0},
        PolygonCase{
            "tiny polygons at the largest order", NAN, 1e-4, 5e-3, 5, {TESMOR_MAX_ORDER}, kNoCaps}),
    by_reason);

// A regular polygon inscribed in a cone lies between the cone and the cone
// of its inscribed circle: its cover lies between their covers (each made
// a hair wider or narrower than the bound), which are checked above against
// the grid's definition.
TEST(PolygonCovers, LieBetweenTheCoversOfTheirInnerAndOuterCones) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const int k = 48;
  for (int trial = 0; trial < 40; ++trial) {
    const double lon = 360.0 * u(rng);
    const double lat = deg(std::asin(2.0 * u(rng) - 1.0));
    // The remainders by 2, 4 and 3 pair each radius with both orders, with and without caps, over
    // 12 trials.
    const double r = trial % 2 ? 3.0 : 30.0;
    const int32_t n = trial % 4 < 2 ? 19 : 128;
    const double limit = trial % 3 ? kNoCaps : 70.0;
    const Vec centre = vec(lon, lat);
    std::vector<Vec> vertices;
    for (int i = 0; i < k; ++i) vertices.push_back(offset(centre, r, 2.0 * kPi * i / k));
    // Distance from the centre to the middle of an edge, from the right spherical triangle formed
    // by centre, vertex and midpoint: tan(inner) = tan(r) * cos(pi / k). For r = 30 and k = 48 it
    // is about 29.947 degrees.
    const double inner = deg(std::atan(std::tan(rad(r)) * std::cos(kPi / k)));
    const auto poly = polygon(vertices, limit, n, trial % 2 == 0);
    const auto outer = cone(lon, lat, r + 1e-8, limit, n);
    const auto in = cone(lon, lat, inner - 1e-8, limit, n);
    // std::includes needs both ranges in ascending order, so these checks rely on the covers being
    // sorted.
    EXPECT_TRUE(std::includes(outer.begin(), outer.end(), poly.begin(), poly.end()))
        << "trial " << trial;
    EXPECT_TRUE(std::includes(poly.begin(), poly.end(), in.begin(), in.end())) << "trial " << trial;
  }
}

// Repeated consecutive vertices count once: the same polygon with some of
// its vertices given again has the same cover, and one left with fewer than
// three distinct vertices is refused.
TEST(PolygonCovers, RepeatedVerticesCountOnce) {
  auto cover_of = [](const std::vector<double>& lons, const std::vector<double>& lats) {
    return collect([&](int32_t* out, int64_t cap) {
      return tesmor_grid_polygon_sectors(lons.data(), lats.data(),
                                         static_cast<int64_t>(lons.size()), kNoCaps, 7, out, cap);
    });
  };
  const auto triangle = cover_of({10.0, 40.0, 25.0}, {10.0, 10.0, 35.0});
  ASSERT_FALSE(triangle.empty());
  ASSERT_GE(triangle[0], 0);
  // The loop carries only longitudes, so the latitude is recovered from them: 25 is the apex at
  // 35, the other two lie at 10. The raw point function fits here because the cover was made
  // without caps.
  for (double lon : {10.0, 40.0, 25.0}) {
    ASSERT_TRUE(contains(triangle, tesmor_getraws(lon, lon == 25.0 ? 35.0 : 10.0, 7)));
  }
  struct Case {
    const char* why;
    std::vector<double> lons, lats;
    // Repeats are counted around the ring, so a last vertex equal to the first is also dropped:
    // 10, 40, 10 leaves two distinct vertices and is refused, while 10, 40, 25, 10 leaves three.
    bool refused;
  };
  const Case cases[] = {
      {"the first vertex again at the end", {10, 40, 25, 10}, {10, 10, 35, 10}, false},
      {"a vertex given twice in a row", {10, 40, 40, 25}, {10, 10, 10, 35}, false},
      {"a vertex given three times", {10, 10, 10, 40, 25}, {10, 10, 10, 10, 35}, false},
      {"three vertices, two the same: two distinct", {10, 40, 40}, {10, 10, 10}, true},
      {"the first again at the end: two distinct", {10, 40, 10}, {10, 10, 10}, true},
  };
  for (const Case& c : cases) {
    const auto cover = cover_of(c.lons, c.lats);
    if (c.refused) {
      // A refusal must yield the error code as the sole element, with no sectors beside it.
      EXPECT_EQ(cover, (std::vector<int32_t>{TESMOR_GRID_EPOLYGON})) << c.why;
    } else {
      EXPECT_EQ(cover, triangle) << c.why;
    }
  }
}

}  // namespace
