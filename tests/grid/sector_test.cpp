// SPDX-License-Identifier: MIT
// One sector's bounds, centre and neighbours, checked with the module's
// point functions; the C interface's errors.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "grid_test_support.h"

namespace {

using namespace grid_test;

// Sectors are taken from the library one at a time, and the module's point functions decide
// whether the answers hold. occurring lists the sectors a grid really has, check_bounds probes
// points one double inside and outside a sector's bounds, and the later tests check centres and
// neighbour lists against those same bounds. The error tests work on buffers filled with a marker
// value, so they can see both the returned code and whether anything was written.
constexpr double kNoCaps = NAN;

struct GridCase {
  const char* why;
  int32_t n;
  double limit;
};

const std::vector<GridCase> kGrids = {
    {"order 1, no caps", 1, kNoCaps},
    {"order 2 with caps at 75", 2, 75.0},
    {"order 3 with caps at 80", 3, 80.0},
    {"order 7, column width not exact in doubles", 7, kNoCaps},
    {"order 19 with caps cutting a band", 19, 60.0},
    {"caps at 0: one grid band, on the equator", 4, 0.0},
    {"a negative limit: caps only", 3, -5.0},
};

std::vector<int32_t> neighbours(int32_t s, double limit, int32_t n) {
  return collect([&](int32_t* out, int64_t cap) {
    return tesmor_grid_sector_neighbours(s, limit, n, out, cap);
  });
}

// Asks for the bounds of each number from 0, the north cap, to 4n^2 + 1, the south cap, and keeps
// those not refused. The result is ascending, which contains() needs for its binary search.
std::vector<int32_t> occurring(const GridCase& g) {
  std::vector<int32_t> out;
  for (int32_t s = 0; s <= 4 * g.n * g.n + 1; ++s) {
    double b[4];
    if (tesmor_grid_sector_bounds(s, g.limit, g.n, b) == 0) out.push_back(s);
  }
  return out;
}

// The adjacent double, so the probes sit as close to a boundary as a double can.
double up(double x) { return std::nextafter(x, INFINITY); }
double down(double x) { return std::nextafter(x, -INFINITY); }

// Points just inside a sector's bounds give the sector; points just outside
// a bound that is not the sphere's edge give a neighbour.
void check_bounds(const GridCase& g, int32_t s) {
  double b[4];
  ASSERT_EQ(tesmor_grid_sector_bounds(s, g.limit, g.n, b), 0);
  const double lon_min = b[0], lon_max = b[1], lat_min = b[2], lat_max = b[3];
  // Inside: lon_min and lat_max themselves; lat_min where it is -90 or
  // the south cap's limit (-limit) and not a band boundary.
  const bool cap = s == 0 || s == 4 * g.n * g.n + 1;
  // A grid sector normally excludes its lower latitude, which belongs to the band south of it. The
  // exception is a sector ending at -limit, because the south cap starts strictly below that: with
  // a limit of 75, latitude -75 is still in the grid. A NaN limit makes the second comparison
  // false.
  const bool lat_min_inside = !cap && (lat_min == -90.0 || lat_min == -g.limit);
  const double lat_lo = lat_min_inside ? lat_min : up(lat_min);
  // For a limit of 0 or more, latitude -limit belongs to the grid, so the south cap's highest
  // point is one double lower. With a negative limit the south cap takes the limit itself.
  const double lat_hi = (s == 4 * g.n * g.n + 1 && g.limit >= 0) ? down(lat_max) : lat_max;
  // A column includes its western longitude and excludes its eastern one, which starts the next
  // column.
  const double lon_hi = down(lon_max);
  const double mid_lat = (lat_lo + lat_hi) / 2, mid_lon = (lon_min + lon_hi) / 2;
  for (double lon : {lon_min, mid_lon, lon_hi}) {
    for (double lat : {lat_lo, mid_lat, lat_hi}) {
      ASSERT_EQ(sector_at(lon, lat, g.limit, g.n), s)
          << g.why << ": sector " << s << " at " << lon << ", " << lat;
    }
  }
  const auto near = neighbours(s, g.limit, g.n);
  std::vector<LonLat> outside;
  // A cap spans all longitudes, so only its latitude edge has an outside.
  if (!cap) {
    // West of longitude 0 is the last double below 360, and an eastern bound of 360 continues at
    // 0.
    outside.push_back({lon_min == 0.0 ? down(360.0) : down(lon_min), mid_lat});
    outside.push_back({lon_max == 360.0 ? 0.0 : lon_max, mid_lat});
  }
  if (lat_max < 90.0) outside.push_back({mid_lon, up(lat_max)});
  // Where lat_min belongs to the sector the outside starts one double below; elsewhere lat_min
  // itself is already outside.
  if (lat_min > -90.0) outside.push_back({mid_lon, lat_min_inside ? down(lat_min) : lat_min});
  for (const LonLat& p : outside) {
    const int32_t other = sector_at(p.lon, p.lat, g.limit, g.n);
    if (cap && other == s) continue;  // a cap's longitudes close on themselves
    EXPECT_TRUE(contains(near, other)) << g.why << ": sector " << s << ", outside point " << p.lon
                                       << ", " << p.lat << " in " << other;
  }
}

TEST(SectorBounds, PointsJustInsideGiveTheSectorAndJustOutsideANeighbour) {
  for (const GridCase& g : kGrids) {
    const auto sectors = occurring(g);
    ASSERT_FALSE(sectors.empty()) << g.why;
    for (int32_t s : sectors) check_bounds(g, s);
  }
  // Large orders: the first and last bands, the equator's, and sectors on
  // either side of longitude 0 and 180.
  for (const GridCase& g : {GridCase{"order 128 with caps at 80", 128, 80.0},
                            GridCase{"the largest order", TESMOR_MAX_ORDER, kNoCaps}}) {
    // A band has 2n columns and there are 2n bands. Bands n - 1 and n meet at the equator, columns
    // n and n + 1 at longitude 180, and columns m and 1 at longitude 0.
    const int32_t m = 2 * g.n;
    for (int32_t band : {0, 1, g.n - 1, g.n, m - 2, m - 1}) {
      for (int32_t column : {1, 2, g.n, g.n + 1, m - 1, m}) {
        // Columns count from 1, so the last band and column give (m - 1) * m + m = 4n^2, the last
        // grid sector.
        const int32_t s = band * m + column;
        double b[4];
        // Some of these numbers lie wholly in a cap and are skipped: at order 128 band 0 starts
        // near 82.8 degrees, above the limit of 80, while band 1 starts near 79.9 and is only cut.
        if (tesmor_grid_sector_bounds(s, g.limit, g.n, b) == 0) check_bounds(g, s);
      }
    }
  }
}

TEST(SectorBounds, FollowTheModuleWhereItsBoundaryDiffersFromTheFormula) {
  // n = 7: 180/7 is not exact; the first longitude of column 8 is where the
  // module starts it, and tiny positive latitudes round to the equator,
  // which belongs to the band south of it.
  double b[4];
  ASSERT_EQ(tesmor_grid_sector_bounds(2 * 7 * 6 + 8, kNoCaps, 7, b), 0);  // band 6, column 8
  // With 14 columns to a band, the remainder is the column whatever the band, so latitude 45
  // serves as well as the sector's own. The bound itself must be in column 8 and the double before
  // it in column 7.
  EXPECT_EQ(tesmor_getraws(b[0], 45.0, 7) % 14, 8);
  EXPECT_EQ(tesmor_getraws(down(b[0]), 45.0, 7) % 14, 7);
  ASSERT_EQ(tesmor_grid_sector_bounds(6, kNoCaps, 2, b), 0);  // band 1: 0 < lat <= 30
  EXPECT_GE(b[2], 0.0);
  // Longitude 100 is in column 2 of 4, so the sectors southwards are 2, 6, 10 and 14. The lower
  // bound still gives 10 and the next double 6; likewise the upper bound gives 6 and the next
  // double 2.
  EXPECT_EQ(tesmor_getraws(100.0, b[2], 2), 10);
  EXPECT_EQ(tesmor_getraws(100.0, up(b[2]), 2), 6);
  EXPECT_EQ(tesmor_getraws(100.0, b[3], 2), 6);
  EXPECT_EQ(tesmor_getraws(100.0, up(b[3]), 2), 2);
}

TEST(SectorCentre, IsInsideItsSectorAndHalvesItsArea) {
  for (const GridCase& g : kGrids) {
    for (int32_t s : occurring(g)) {
      double lon, lat, b[4];
      ASSERT_EQ(tesmor_grid_sector_centre(s, g.limit, g.n, &lon, &lat), 0);
      ASSERT_EQ(tesmor_grid_sector_bounds(s, g.limit, g.n, b), 0);
      EXPECT_EQ(sector_at(lon, lat, g.limit, g.n), s) << g.why << ": sector " << s;
      // The equal-area relation below is checked for grid sectors only; a cap's centre just has to
      // lie in the cap.
      if (s == 0 || s == 4 * g.n * g.n + 1) continue;
      // Equal area on either side: the sine of the centre's latitude is
      // the mean of the bounds' sines.
      EXPECT_NEAR(std::sin(rad(lat)), (std::sin(rad(b[2])) + std::sin(rad(b[3]))) / 2, 1e-12)
          << g.why << ": sector " << s;
      EXPECT_NEAR(lon, (b[0] + b[1]) / 2, 1e-12);
    }
  }
  double lon, lat;
  // Sector 1 at the largest order is a very narrow sliver at the pole, where rounding could most
  // easily push the centre outside.
  ASSERT_EQ(tesmor_grid_sector_centre(1, kNoCaps, TESMOR_MAX_ORDER, &lon, &lat), 0);
  EXPECT_EQ(tesmor_getraws(lon, lat, TESMOR_MAX_ORDER), 1);
}

TEST(SectorNeighbours, AreSymmetricAndHoldEveryPointJustAcrossAnEdgeOrCorner) {
  for (const GridCase& g : kGrids) {
    const auto sectors = occurring(g);
    for (int32_t s : sectors) {
      const auto near = neighbours(s, g.limit, g.n);
      // Order comes first because the binary searches that follow rely on it.
      ASSERT_TRUE(std::is_sorted(near.begin(), near.end()));
      ASSERT_FALSE(contains(near, s));
      for (int32_t other : near) {
        ASSERT_TRUE(contains(sectors, other)) << g.why << ": " << other << " never occurs";
        // Adjacency goes both ways, so a neighbour missing from one list shows up when its partner
        // is visited.
        EXPECT_TRUE(contains(neighbours(other, g.limit, g.n), s))
            << g.why << ": " << s << " and " << other;
      }
      // Points a hair outside the sector's edges and corners.
      double b[4];
      ASSERT_EQ(tesmor_grid_sector_bounds(s, g.limit, g.n, b), 0);
      const double eps = 1e-7;
      // Three longitudes by three latitudes: the eight outer points lie across the edges and
      // corners, and the middle one falls back into the sector.
      for (double lon : {b[0] - eps, (b[0] + b[1]) / 2, b[1] + eps}) {
        for (double lat : {b[2] - eps, (b[2] + b[3]) / 2, b[3] + eps}) {
          // Beyond a pole there is no such latitude to ask about.
          if (lat > 90.0 || lat < -90.0) continue;
          const double l = std::fmod(lon + 360.0, 360.0);
          const int32_t other = sector_at(l, lat, g.limit, g.n);
          // Besides the middle point, a cap also gets itself back when only the longitude was
          // moved.
          if (other != s) {
            EXPECT_TRUE(contains(near, other)) << g.why << ": " << s << " " << other;
          }
        }
      }
    }
  }
}

TEST(SectorNeighbours, ReachAcrossLongitudeZeroAndRoundAPole) {
  // n = 2, no caps: sector 5 (band 1, column 1) touches 8 across 0; sector
  // 1 shares the pole with 2, 3 and 4.
  EXPECT_EQ(neighbours(5, kNoCaps, 2), (std::vector<int32_t>{1, 2, 4, 6, 8, 9, 10, 12}));
  EXPECT_EQ(neighbours(1, kNoCaps, 2), (std::vector<int32_t>{2, 3, 4, 5, 6, 8}));
  // Caps at 75: the north cap touches all of band 0.
  EXPECT_EQ(neighbours(0, 75.0, 2), (std::vector<int32_t>{1, 2, 3, 4}));
  // The cap now covers the pole, so sector 1 no longer touches 3, opposite it, and touches the cap
  // 0 instead.
  EXPECT_EQ(neighbours(1, 75.0, 2), (std::vector<int32_t>{0, 2, 4, 5, 6, 8}));
}

struct ErrorCase {
  const char* why;
  int64_t result;
  int64_t expected;
};

TEST(GridErrors, OutsideTheDomainGiveTheirCodesAndWriteNothing) {
  // The marker is no sector number, so any write to the buffer shows in the loops at the end.
  int32_t out[8] = {-77, -77, -77, -77, -77, -77, -77, -77};
  double b[4] = {-77, -77, -77, -77};
  const double lons[] = {0, 10, 20, 30};
  // The NaN is in the fourth place: calls with three vertices or fewer do not include it, and the
  // call with four does.
  const double lats[] = {0, 0, 10, NAN};
  const double antipodal_lons[] = {0, 180, 90};
  const double antipodal_lats[] = {0, 0, 45};
  // Each entry breaks one rule, except the negative capacity with a NULL buffer, which fixes that
  // the capacity error takes precedence. At order 2 number 17 is 4n^2 + 1, the south cap, absent
  // without caps; and sector 1 spans 30 to 90 degrees, so a limit of 20 leaves none of it.
  const ErrorCase cases[] = {
      {"order 0", tesmor_grid_cone_sectors(0, 0, 1, kNoCaps, 0, out, 8), TESMOR_GRID_EORDER},
      {"order past the largest",
       tesmor_grid_cone_sectors(0, 0, 1, kNoCaps, TESMOR_MAX_ORDER + 1, out, 8),
       TESMOR_GRID_EORDER},
      {"NaN longitude", tesmor_grid_cone_sectors(NAN, 0, 1, kNoCaps, 2, out, 8), TESMOR_GRID_ELON},
      {"infinite longitude", tesmor_grid_cone_sectors(INFINITY, 0, 1, kNoCaps, 2, out, 8),
       TESMOR_GRID_ELON},
      {"latitude above 90", tesmor_grid_cone_sectors(0, 90.5, 1, kNoCaps, 2, out, 8),
       TESMOR_GRID_ELAT},
      {"NaN latitude", tesmor_grid_cone_sectors(0, NAN, 1, kNoCaps, 2, out, 8), TESMOR_GRID_ELAT},
      {"negative radius", tesmor_grid_cone_sectors(0, 0, -1e-9, kNoCaps, 2, out, 8),
       TESMOR_GRID_ERADIUS},
      {"radius 180", tesmor_grid_cone_sectors(0, 0, 180, kNoCaps, 2, out, 8), TESMOR_GRID_ERADIUS},
      {"NaN radius", tesmor_grid_cone_sectors(0, 0, NAN, kNoCaps, 2, out, 8), TESMOR_GRID_ERADIUS},
      {"NULL buffer with room claimed", tesmor_grid_cone_sectors(0, 0, 1, kNoCaps, 2, nullptr, 8),
       TESMOR_GRID_ENULL},
      {"cone with a negative capacity", tesmor_grid_cone_sectors(0, 0, 1, kNoCaps, 2, out, -1),
       TESMOR_GRID_ECAPACITY},
      {"box with a negative capacity",
       tesmor_grid_box_sectors(0, 10, 0, 10, kNoCaps, 2, out, INT64_MIN), TESMOR_GRID_ECAPACITY},
      {"polygon with a negative capacity",
       tesmor_grid_polygon_sectors(lons, lats, 3, kNoCaps, 2, out, -8), TESMOR_GRID_ECAPACITY},
      {"neighbours with a negative capacity", tesmor_grid_sector_neighbours(5, kNoCaps, 2, out, -1),
       TESMOR_GRID_ECAPACITY},
      {"negative capacity and NULL buffer",
       tesmor_grid_cone_sectors(0, 0, 1, kNoCaps, 2, nullptr, -1), TESMOR_GRID_ECAPACITY},
      {"box latitudes reversed", tesmor_grid_box_sectors(0, 10, 20, 10, kNoCaps, 2, out, 8),
       TESMOR_GRID_ELAT},
      {"box longitude NaN", tesmor_grid_box_sectors(NAN, 10, 0, 10, kNoCaps, 2, out, 8),
       TESMOR_GRID_ELON},
      {"polygon of 2 vertices", tesmor_grid_polygon_sectors(lons, lats, 2, kNoCaps, 2, out, 8),
       TESMOR_GRID_EPOLYGON},
      {"polygon with a NaN latitude",
       tesmor_grid_polygon_sectors(lons, lats, 4, kNoCaps, 2, out, 8), TESMOR_GRID_ELAT},
      {"polygon with a 180-degree edge",
       tesmor_grid_polygon_sectors(antipodal_lons, antipodal_lats, 3, kNoCaps, 2, out, 8),
       TESMOR_GRID_EPOLYGON},
      {"polygon with NULL vertices",
       tesmor_grid_polygon_sectors(nullptr, lats, 3, kNoCaps, 2, out, 8), TESMOR_GRID_ENULL},
      {"sector past the grid", tesmor_grid_sector_bounds(17, kNoCaps, 2, b), TESMOR_GRID_ESECTOR},
      {"north cap without caps", tesmor_grid_sector_bounds(0, kNoCaps, 2, b), TESMOR_GRID_ESECTOR},
      {"north cap with a limit of 90", tesmor_grid_sector_bounds(0, 90.0, 2, b),
       TESMOR_GRID_ESECTOR},
      {"a sector wholly inside a cap", tesmor_grid_sector_bounds(1, 20.0, 2, b),
       TESMOR_GRID_ESECTOR},
      {"neighbours of a negative number", tesmor_grid_sector_neighbours(-1, kNoCaps, 2, out, 8),
       TESMOR_GRID_ESECTOR},
      {"centre at order 0", tesmor_grid_sector_centre(1, kNoCaps, 0, &b[0], &b[1]),
       TESMOR_GRID_EORDER},
  };
  for (const ErrorCase& c : cases) EXPECT_EQ(c.result, c.expected) << c.why;
  for (int32_t v : out) EXPECT_EQ(v, -77);
  for (double v : b) EXPECT_EQ(v, -77);
}

// Each code has its own text, limits spelled as numbers: the largest order
// is 23170, the last whose south cap 4n^2 + 1 fits in an int32_t.
TEST(GridErrors, EveryCodeHasATextWithNumbersNotMacroNames) {
  const std::string order = tesmor_grid_strerror(TESMOR_GRID_EORDER);
  EXPECT_NE(order.find("23170"), std::string::npos) << order;
  std::set<std::string> texts;
  // Walks the codes from -1 down to TESMOR_GRID_ECAPACITY, so that code must stay the lowest. A
  // new code below it needs this bound, the count of 9 and the unknown-error check changed
  // together.
  for (int64_t code = -1; code >= TESMOR_GRID_ECAPACITY; --code) {
    const std::string text = tesmor_grid_strerror(code);
    EXPECT_EQ(text.find("TESMOR"), std::string::npos) << code << ": " << text;
    EXPECT_NE(text, "unknown error") << code;
    texts.insert(text);
  }
  EXPECT_EQ(texts.size(), 9u) << "two codes share a text";
  EXPECT_STREQ(tesmor_grid_strerror(TESMOR_GRID_ECAPACITY - 1), "unknown error");
  EXPECT_STREQ(tesmor_grid_strerror(0), "ok");
  // Results of 0 or more are counts rather than errors, so a positive value reads as ok too.
  EXPECT_STREQ(tesmor_grid_strerror(16), "ok");
}

TEST(GridErrors, ASmallBufferGetsTheFirstSectorsAndTheWholeCount) {
  // One element more than the capacity passed below, so a write past the claimed room would
  // replace the last -1.
  int32_t out[3] = {-1, -1, -1};
  // n = 2 with no caps: the whole sphere is the grid's 4n^2 = 16 sectors.
  EXPECT_EQ(tesmor_grid_box_sectors(0, 360, -90, 90, kNoCaps, 2, out, 2), 16);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[1], 2);
  EXPECT_EQ(out[2], -1);
}

}  // namespace
