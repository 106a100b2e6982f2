// SPDX-License-Identifier: MIT
// The cross-matcher against brute force: every pair of rows computed with
// the separation rule, kept where it is within the radius, ordered by a's
// row, separation and b's row, and cut at k. Cases where a search could go
// wrong: the poles, longitude 0, zone borders, ties, the radius's edge,
// sizes far apart, empty sides, strides; then the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "case_name.h"
#include "match.h"
#include "match_in_zones.h"
#include "separation.h"
#include "zoned_rows.h"

namespace {

namespace tm = tesmor::match;

struct Points {
  std::vector<double> lon, lat;
  void add(double lo, double la) {
    lon.push_back(lo);
    lat.push_back(la);
  }
  tm::Coordinates view() const {
    return {reinterpret_cast<const char*>(lon.data()), sizeof(double),
            reinterpret_cast<const char*>(lat.data()), sizeof(double),
            static_cast<int64_t>(lon.size())};
  }
};

using Pair = std::tuple<int64_t, double, int64_t>;  // a row, separation, b row

std::vector<Pair> brute_force(const Points& a, const Points& b, double radius, int64_t k) {
  std::vector<Pair> pairs;
  for (size_t i = 0; i < a.lon.size(); ++i) {
    std::vector<Pair> row;
    for (size_t j = 0; j < b.lon.size(); ++j) {
      const double sep = tm::separation_deg(a.lon[i], a.lat[i], b.lon[j], b.lat[j]);
      if (sep <= radius) row.emplace_back(i, sep, j);
    }
    std::sort(row.begin(), row.end());
    if (k != tm::kAll && static_cast<int64_t>(row.size()) > k) row.resize(static_cast<size_t>(k));
    pairs.insert(pairs.end(), row.begin(), row.end());
  }
  return pairs;
}

std::vector<Pair> pairs_of(const tm::Outcome& outcome, const tm::Matches& m) {
  EXPECT_EQ(outcome.status, tm::Status::ok);
  std::vector<Pair> pairs;
  for (size_t i = 0; i < m.pairs; ++i) {
    pairs.emplace_back(m.a_index(i), m.separation_deg(i), m.b_index(i));
  }
  return pairs;
}

std::vector<Pair> matched(const tm::Coordinates& a, const tm::Coordinates& b, double radius,
                          int64_t k) {
  tm::Matches m;
  const tm::Outcome outcome = tm::match(a, b, radius, k, m);
  return pairs_of(outcome, m);
}

std::vector<Pair> matched_in_zones(const tm::Coordinates& a, const tm::Coordinates& b,
                                   double radius, int64_t k, const tm::ZoneLayout& layout) {
  tm::Matches m;
  const tm::Outcome outcome = tm::match_in_zones(a, b, radius, k, layout, m);
  return pairs_of(outcome, m);
}

double uniform_lat(std::mt19937_64& rng) {
  return std::asin(std::uniform_real_distribution<double>(-1.0, 1.0)(rng)) * 180.0 / M_PI;
}

Points uniform(size_t n, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> lon(0.0, 360.0);
  Points p;
  for (size_t i = 0; i < n; ++i) p.add(lon(rng), uniform_lat(rng));
  return p;
}

// Rows within `spread` degrees of each pole (and some on it).
Points polar(size_t n, double spread, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> lon(-180.0, 540.0), off(0.0, spread);
  Points p;
  for (size_t i = 0; i < n; ++i) {
    const double lat = i % 10 == 0 ? 90.0 : 90.0 - off(rng);
    p.add(lon(rng), i % 2 ? lat : -lat);
  }
  return p;
}

// Rows next to longitude 0, written from -360 to 720.
Points across_lon_zero(size_t n, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> off(-0.4, 0.4), lat(-1.0, 1.0);
  const double turns[] = {0.0, 360.0, -360.0, 720.0};
  Points p;
  for (size_t i = 0; i < n; ++i) p.add(off(rng) + turns[i % 4], lat(rng));
  return p;
}

// Longitudes on multiples of 2^-30 degrees, so that a turn added is exact.
Points quantised(Points p) {
  for (double& lon : p.lon) lon = std::ldexp(std::round(std::ldexp(lon, 30)), -30);
  return p;
}

Points repeated(const Points& p, int times) {
  Points out;
  for (int t = 0; t < times; ++t) {
    for (size_t i = 0; i < p.lon.size(); ++i) out.add(p.lon[i], p.lat[i]);
  }
  return out;
}

struct Case {
  const char* why;
  std::function<Points()> a, b;
  double radius;
  int64_t k;
  double zone_height_deg = 0.0;  // 0: the matcher's own layout
};

// The same point written other ways, a pole at other longitudes, and points
// a hair away: radius 0 keeps the first kind only.
Points same_points_of(const Points& a) {
  Points b;
  for (size_t i = 0; i < a.lon.size(); i += 3) {
    b.add(a.lon[i], a.lat[i]);
    b.add(a.lon[i] + 360.0, a.lat[i]);
    b.add(a.lon[i], std::nextafter(a.lat[i], 0.0));
  }
  b.add(17.0, 90.0);
  b.add(250.0, -90.0);
  return b;
}

Points with_poles(Points p) {
  p.add(0.0, 90.0);
  p.add(99.0, -90.0);
  return p;
}

// Zones of the given height (the last one up to the pole).
tm::ZoneLayout zones_of(double height_deg) { return tm::ZoneLayout::of_height(height_deg); }

// Rows on the borders of zones of the given height and a hair either side
// of them, up to `rows` of them.
Points on_zone_borders(double height_deg, double radius, size_t rows, uint64_t seed) {
  const tm::ZoneLayout layout = zones_of(height_deg);
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> lon(0.0, 360.0);
  Points p;
  for (int64_t z = 1; p.lon.size() < rows; ++z) {
    const double border = layout.lat_low(z % layout.zones);
    const double lo = lon(rng);
    p.add(lo, border);
    p.add(lo + radius * 0.5, std::nextafter(border, 90.0));
    p.add(lo - radius * 0.25, std::nextafter(border, -90.0));
  }
  p.lon.resize(rows);
  p.lat.resize(rows);
  return p;
}

// For each row of a, rows of b the same offset east and west of it (at the
// same separation, or an ulp or two apart) and about as far north and
// south, east or west first by turns: the nearest is decided by the rule's
// own separations, and among equal ones by the lower row of b.
Points mirrored_about(const Points& a, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> off(0.001, 0.2);
  Points b;
  for (size_t i = 0; i < a.lon.size(); ++i) {
    const double d = off(rng);
    const double east = a.lon[i] + d, west = a.lon[i] - d;
    b.add(i % 2 ? west : east, a.lat[i]);
    b.add(i % 2 ? east : west, a.lat[i]);
    const double d_lat = d * std::cos(a.lat[i] * M_PI / 180.0);
    if (std::fabs(a.lat[i]) + d_lat <= 90.0) {
      b.add(a.lon[i], a.lat[i] + d_lat);
      b.add(a.lon[i], a.lat[i] - d_lat);
    }
  }
  return b;
}

// Pairs whose separation is exactly the radius, or a relative 1e-12 either
// side of it: the radius is the rule's separation of the first pair.
struct EdgeSets {
  Points a, b;
  double radius;
};
EdgeSets at_the_radius() {
  EdgeSets e;
  const double d = 0.5;
  const double places[][2] = {{0.0, 0.0}, {359.9, 45.0}, {120.0, 89.2}, {200.0, -89.7}};
  e.radius = tm::separation_deg(places[0][0], places[0][1], places[0][0], places[0][1] + d);
  for (const auto& p : places) {
    e.a.add(p[0], p[1]);
    for (const double f : {1.0, 1.0 - 1e-12, 1.0 + 1e-12}) e.b.add(p[0], p[1] + d * f);
  }
  return e;
}

const Case kCases[] = {
    {"uniform rows, the nearest within 2 degrees", [] { return uniform(400, 1); },
     [] { return uniform(500, 2); }, 2.0, 1},
    {"uniform rows, the three nearest within 5 degrees", [] { return uniform(400, 3); },
     [] { return uniform(500, 4); }, 5.0, 3},
    {"every pair within 60 degrees", [] { return uniform(150, 5); }, [] { return uniform(200, 6); },
     60.0, tm::kAll},
    {"radius 180 keeps every pair", [] { return with_poles(uniform(30, 7)); },
     [] { return with_poles(uniform(40, 8)); }, 180.0, tm::kAll},
    {"radius 180, the four nearest", [] { return uniform(60, 9); }, [] { return uniform(70, 10); },
     180.0, 4},
    {"radius 0 keeps the same point only", [] { return with_poles(quantised(uniform(300, 11))); },
     [] { return same_points_of(with_poles(quantised(uniform(300, 11)))); }, 0.0, tm::kAll},
    {"triplicated rows of b tie: the lower rows first", [] { return uniform(300, 12); },
     [] { return repeated(uniform(200, 13), 3); }, 4.0, tm::kAll},
    {"triplicated rows of b tie: k cuts at the lower rows", [] { return uniform(300, 14); },
     [] { return repeated(uniform(200, 15), 3); }, 4.0, 2},
    {"a's rows duplicated in b at radius 1 arcsecond", [] { return uniform(500, 16); },
     [] { return repeated(uniform(500, 16), 2); }, 1.0 / 3600.0, 1},
    {"both poles crowded, nearest two", [] { return polar(600, 0.5, 17); },
     [] { return polar(700, 0.5, 18); }, 0.05, 2},
    {"both poles crowded, every pair", [] { return polar(300, 0.2, 19); },
     [] { return polar(300, 0.2, 20); }, 0.1, tm::kAll},
    {"rows across longitude 0 written from -360 to 720", [] { return across_lon_zero(300, 21); },
     [] { return across_lon_zero(300, 22); }, 0.3, tm::kAll},
    {"rows on zone borders", [] { return on_zone_borders(0.5, 0.3, 900, 23); },
     [] { return on_zone_borders(0.5, 0.3, 900, 24); }, 0.3, tm::kAll, 0.5},
    {"rows on zone borders, nearest", [] { return on_zone_borders(0.5, 0.2, 900, 25); },
     [] { return on_zone_borders(0.5, 0.2, 900, 26); }, 0.2, 1, 0.5},
    {"zones far thinner than the radius", [] { return uniform(400, 33); },
     [] { return uniform(500, 34); }, 6.0, 3, 0.4},
    {"zones far thinner than the radius, at the poles", [] { return polar(400, 2.0, 35); },
     [] { return polar(400, 2.0, 36); }, 1.0, tm::kAll, 0.05},
    {"zones far taller than the radius", [] { return uniform(400, 37); },
     [] { return uniform(500, 38); }, 1.0, 2, 30.0},
    {"zones far taller than the radius, across longitude 0",
     [] { return across_lon_zero(400, 39); }, [] { return across_lon_zero(400, 40); }, 0.05,
     tm::kAll, 45.0},
    {"at the radius and 1e-12 either side of it", [] { return at_the_radius().a; },
     [] { return at_the_radius().b; }, at_the_radius().radius, tm::kAll},
    {"few rows of a, many of b", [] { return uniform(5, 27); }, [] { return uniform(4000, 28); },
     3.0, 4},
    {"many rows of a, few of b, k beyond b's rows", [] { return uniform(3000, 29); },
     [] { return uniform(4, 30); }, 90.0, 10},
    {"no rows of a", [] { return Points{}; }, [] { return uniform(50, 31); }, 10.0, 1},
    {"no rows of b", [] { return uniform(50, 32); }, [] { return Points{}; }, 10.0, tm::kAll},
    // The nearest within a radius no taller than a zone is looked for in
    // whole longitude windows, the rest nearest first: both, in the same
    // places as above.
    {"rows of b mirrored about a's, the nearest, in zones taller than the radius",
     [] { return uniform(300, 51); }, [] { return mirrored_about(uniform(300, 51), 52); }, 0.5, 1,
     1.0},
    {"rows of b mirrored about a's, the nearest, in zones thinner than the radius",
     [] { return uniform(300, 53); }, [] { return mirrored_about(uniform(300, 53), 54); }, 0.5, 1,
     0.05},
    {"triplicated rows of b tie: the nearest is the lowest row, zones taller than the radius",
     [] { return uniform(300, 55); }, [] { return repeated(uniform(200, 56), 3); }, 4.0, 1, 10.0},
    {"triplicated rows of b tie: the nearest is the lowest row, zones thinner than the radius",
     [] { return uniform(300, 57); }, [] { return repeated(uniform(200, 58), 3); }, 4.0, 1, 0.5},
    {"radius 0, the nearest: the same point, and of its copies the lowest row",
     [] { return with_poles(quantised(uniform(300, 59))); },
     [] { return same_points_of(with_poles(quantised(uniform(300, 59)))); }, 0.0, 1},
    {"both poles crowded, the nearest, zones taller than the radius (whole zones at the poles)",
     [] { return polar(600, 0.5, 61); }, [] { return polar(700, 0.5, 62); }, 0.05, 1, 0.1},
    {"rows across longitude 0 written from -360 to 720, the nearest, zones taller than the radius",
     [] { return across_lon_zero(300, 63); }, [] { return across_lon_zero(300, 64); }, 0.05, 1,
     0.5},
    {"the nearest of three rows of b anywhere: radius 180, one zone, every longitude",
     [] { return with_poles(uniform(300, 67)); }, [] { return uniform(3, 68); }, 180.0, 1, 180.0},
    {"the nearest among more rows of b in its windows than they are scanned for",
     [] { return uniform(100, 65); }, [] { return uniform(20000, 66); }, 5.0, 1, 30.0},
};

class MatchCases : public ::testing::TestWithParam<Case> {};

TEST_P(MatchCases, SameAsBruteForce) {
  const Case& c = GetParam();
  const Points a = c.a(), b = c.b();
  const std::vector<Pair> want = brute_force(a, b, c.radius, c.k);
  const std::vector<Pair> got =
      c.zone_height_deg > 0.0
          ? matched_in_zones(a.view(), b.view(), c.radius, c.k, zones_of(c.zone_height_deg))
          : matched(a.view(), b.view(), c.radius, c.k);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    ASSERT_EQ(got[i], want[i]) << "pair " << i << ": a row " << std::get<0>(want[i]) << ", b row "
                               << std::get<2>(want[i]) << " expected";
  }
}

constexpr auto by_reason = [](const auto& info) {
  return tesmor_support::case_name(info.param.why);
};
INSTANTIATE_TEST_SUITE_P(Cases, MatchCases, ::testing::ValuesIn(kCases), by_reason);

TEST(Match, EdgeSetsHoldWhatTheyAreFor) {
  // The table compares with brute force; here, that its edge sets hold the
  // pairs they are for, so that a pass is no empty comparison.
  const EdgeSets e = at_the_radius();
  const std::vector<Pair> edge = brute_force(e.a, e.b, e.radius, tm::kAll);
  const auto has = [&](int64_t a, int64_t b) {
    return std::any_of(edge.begin(), edge.end(),
                       [&](const Pair& p) { return std::get<0>(p) == a && std::get<2>(p) == b; });
  };
  EXPECT_TRUE(std::find(edge.begin(), edge.end(), Pair{0, e.radius, 0}) != edge.end());
  EXPECT_TRUE(has(0, 1));
  EXPECT_FALSE(has(0, 2));
  // The border rows are on the borders, and a hair either side.
  const Points border = on_zone_borders(0.5, 0.3, 900, 23);
  const tm::ZoneLayout layout = zones_of(0.5);
  EXPECT_EQ(layout.zone_of(border.lat[0]), 1);
  EXPECT_EQ(layout.zone_of(border.lat[1]), 1);
  EXPECT_EQ(layout.zone_of(border.lat[2]), 0);
  // Each third row of a and the poles: the same point twice in b.
  const Points a = with_poles(quantised(uniform(300, 11)));
  EXPECT_GE(brute_force(a, same_points_of(a), 0.0, tm::kAll).size(), 2u * 101u);
}

TEST(Match, StridesOfAnySign) {
  // b read backwards through a negative stride, a as one point repeated
  // through a zero stride: the same as the plain arrays they stand for.
  const Points b = uniform(800, 40);
  Points reversed;
  for (size_t i = b.lon.size(); i-- > 0;) reversed.add(b.lon[i], b.lat[i]);
  const tm::Coordinates backwards{
      reinterpret_cast<const char*>(&b.lon.back()), -static_cast<std::ptrdiff_t>(sizeof(double)),
      reinterpret_cast<const char*>(&b.lat.back()), -static_cast<std::ptrdiff_t>(sizeof(double)),
      static_cast<int64_t>(b.lon.size())};
  const double one_lon = 10.0, one_lat = 20.0;
  const tm::Coordinates same_point{reinterpret_cast<const char*>(&one_lon), 0,
                                   reinterpret_cast<const char*>(&one_lat), 0, 7};
  Points sevens;
  for (int i = 0; i < 7; ++i) sevens.add(one_lon, one_lat);
  const std::vector<Pair> want = brute_force(sevens, reversed, 15.0, 3);
  ASSERT_EQ(want.size(), 21u);
  EXPECT_EQ(matched(same_point, backwards, 15.0, 3), want);
}

TEST(Match, RefusesBadInput) {
  const Points good = uniform(10, 50);
  struct Case {
    const char* why;
    int side;  // 0: a, 1: b
    bool lat;
    double value;
    tm::Status status;
  };
  const Case cases[] = {
      {"a NaN longitude of a", 0, false, NAN, tm::Status::bad_a_lon},
      {"an infinite longitude of b", 1, false, -INFINITY, tm::Status::bad_b_lon},
      {"a NaN latitude of a", 0, true, NAN, tm::Status::bad_a_lat},
      {"a latitude of b past the pole", 1, true, std::nextafter(90.0, 91.0), tm::Status::bad_b_lat},
      {"a latitude of a below -90", 0, true, -90.5, tm::Status::bad_a_lat},
  };
  for (const Case& c : cases) {
    Points sides[2] = {good, good};
    (c.lat ? sides[c.side].lat : sides[c.side].lon)[6] = c.value;
    tm::Matches m;
    const tm::Outcome outcome = tm::match(sides[0].view(), sides[1].view(), 1.0, 1, m);
    EXPECT_EQ(outcome.status, c.status) << c.why;
    EXPECT_EQ(outcome.bad_row, 6) << c.why;
    EXPECT_EQ(m.pairs, 0u) << c.why;
  }
  tm::Matches m;
  for (const double radius :
       {-1e-300, double{NAN}, std::nextafter(180.0, 181.0), double{INFINITY}}) {
    EXPECT_EQ(tm::match(good.view(), good.view(), radius, 1, m).status, tm::Status::bad_radius)
        << radius;
  }
  EXPECT_EQ(tm::match(good.view(), good.view(), 1.0, -1, m).status, tm::Status::bad_k);
  tm::Coordinates negative = good.view();
  negative.rows = -1;
  EXPECT_EQ(tm::match(good.view(), negative, 1.0, 1, m).status, tm::Status::bad_rows);
}

}  // namespace
