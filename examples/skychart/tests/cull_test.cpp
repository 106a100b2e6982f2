// SPDX-License-Identifier: MIT
// Sector culling and the chart's geometry, without OpenGL: the culled star
// list must hold every star whose mark can touch the chart.
#include <algorithm>
#include <cmath>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "catalogue.h"
#include "chart_view.h"
#include "sector_cull.h"
#include "star_catalog.h"
#include "star_marks.h"
#include "star_placement.h"
#include "tesmor.h"

using namespace skychart;

namespace {

constexpr double kMagnitudeLimit = 6.5;

struct ViewCase {
  const char* name;
  ChartView view;
  SectorGrid grid;
};

// Views across the sky: the default chart, both poles, the 0h meridian, a
// narrow and a very wide field, a pole just off the chart's centre, orders
// whose column width is not exact in doubles, and empty caps.
const ViewCase kViews[] = {
    {"orion", {5.7, 2.0, 60.0, 1200, 800}, {12, 80.0}},
    {"north_pole", {0.0, 90.0, 60.0, 800, 800}, {12, 80.0}},
    {"south_pole", {7.3, -90.0, 90.0, 800, 600}, {7, 60.0}},
    {"zero_hours", {0.0, 30.0, 40.0, 900, 600}, {8, 89.0}},
    {"narrow_lyra", {18.6, 38.8, 4.0, 600, 400}, {32, 75.0}},
    {"wide_behind", {12.0, -30.0, 200.0, 1000, 500}, {3, 45.0}},
    {"near_pole", {3.0, 85.0, 30.0, 700, 500}, {16, 88.0}},
    {"no_caps", {20.0, 0.0, 100.0, 640, 480}, {5, 90.0}},
    {"all_caps", {15.0, -10.0, 50.0, 640, 480}, {1, 0.0}},
};

class EachView : public ::testing::TestWithParam<ViewCase> {};

std::string view_name(const ::testing::TestParamInfo<ViewCase>& info) { return info.param.name; }
void PrintTo(const ViewCase& c, std::ostream* os) { *os << c.name; }

bool mark_touches_chart(const ChartView& view, ChartPoint p, double half) {
  return std::isfinite(p.x) && std::isfinite(p.y) && p.x + half >= 0.0 &&
         p.x - half <= view.width_px && p.y + half >= 0.0 && p.y - half <= view.height_px;
}

}  // namespace

TEST_P(EachView, SkyPositionInvertsChartPosition) {
  const ChartView& view = GetParam().view;
  for (int y = 0; y <= view.height_px; y += view.height_px / 8) {
    for (int x = 0; x <= view.width_px; x += view.width_px / 8) {
      const ChartPoint p{static_cast<double>(x), static_cast<double>(y)};
      const SkyPoint sky = sky_position(view, p);
      ASSERT_GE(sky.ra_hours, 0.0);
      ASSERT_LT(sky.ra_hours, 24.0);
      const ChartPoint back = chart_position(view, sky.ra_hours, sky.dec_degrees);
      EXPECT_NEAR(back.x, p.x, 1e-6) << x << "," << y;
      EXPECT_NEAR(back.y, p.y, 1e-6) << x << "," << y;
    }
  }
}

// Half side of a star's square by the documented rule: (1.5 + 0.42 d +
// 0.13 d^2) pixels at 1200 wide, in proportion, d = 8 - m (0 for fainter).
double documented_half_px(double magnitude, int width_px) {
  const double d = std::max(0.0, 8.0 - magnitude);
  return (1.5 + 0.42 * d + 0.13 * d * d) * width_px / 1200.0;
}

// Every star no fainter than the limit whose square (by the documented
// size) touches the chart, found by projecting the whole catalogue, is
// among the stars the chart's culling keeps.
TEST_P(EachView, CullingKeepsEveryStarInView) {
  const auto& [name, view, grid] = GetParam();
  const auto& stars = catalogue();
  const SectorIndex index(stars, grid);
  const auto kept = stars_to_place({view, kMagnitudeLimit, true}, stars, index);
  const std::set<uint32_t> kept_set(kept.begin(), kept.end());
  EXPECT_EQ(kept_set.size(), kept.size()) << "a star listed twice";

  int in_view = 0;
  for (uint32_t i = 0; i < stars.size(); ++i) {
    const Star& s = stars[i];
    if (s.magnitude > kMagnitudeLimit) continue;
    const ChartPoint p = chart_position(view, s.ra_hours, s.dec_degrees);
    const double half = documented_half_px(s.magnitude, view.width_px);
    if (!mark_touches_chart(view, p, half)) continue;
    ++in_view;
    EXPECT_TRUE(kept_set.count(i)) << "star " << i << " at " << s.ra_hours << "h " << s.dec_degrees
                                   << " lands on (" << p.x << ", " << p.y << ") but its sector "
                                   << sector_of(grid, s.ra_hours, s.dec_degrees) << " was culled";
  }
  EXPECT_GT(in_view, 0);
}

// Denser than the stars: the sector under every few pixels of the chart,
// edges and corners included, is in view.
TEST_P(EachView, SectorUnderEveryPixelIsInView) {
  const auto& [name, view, grid] = GetParam();
  const auto sectors = sectors_in_view(grid, view, 0.0);
  const std::set<int32_t> visible(sectors.begin(), sectors.end());
  for (int y = 0; y <= view.height_px; y += 5) {
    for (int x = 0; x <= view.width_px; x += 5) {
      const SkyPoint sky = sky_position(view, {double(x), double(y)});
      const int32_t s = sector_of(grid, sky.ra_hours, sky.dec_degrees);
      ASSERT_TRUE(visible.count(s)) << "pixel " << x << "," << y << " (" << sky.ra_hours << "h "
                                    << sky.dec_degrees << ") in sector " << s;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Views, EachView, ::testing::ValuesIn(kViews), view_name);

// The default chart looks at a small part of the catalogue: culling is not
// allowed to pass the tests above by keeping everything.
TEST(SectorCull, DefaultChartSkipsMostStars) {
  const auto& [name, view, grid] = kViews[0];
  const auto& stars = catalogue();
  const SectorIndex index(stars, grid);
  const auto sectors =
      sectors_in_view(grid, view, largest_mark_reach_px(stars, kMagnitudeLimit, view.width_px));
  EXPECT_LT(index.stars_in(sectors).size(), stars.size() / 4);
  EXPECT_LT(sectors.size(), static_cast<size_t>(sector_number_count(grid)) / 4);
}

// The box of a point's sector holds the point, on every order and cap limit
// tried, boundaries of bands and columns and the poles included; a number
// whose sector is empty has no box.
TEST(SectorCull, BoxOfASectorHoldsItsPoints) {
  const SectorGrid grids[] = {{1, 90.0}, {2, 75.0}, {3, 80.0}, {7, 60.0}, {12, 0.0}, {40, 89.5}};
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> ra(0.0, 24.0), z(-1.0, 1.0);
  for (const SectorGrid& grid : grids) {
    std::vector<SkyPoint> points;
    for (int i = 0; i < 4000; ++i) {
      points.push_back({ra(rng), std::asin(z(rng)) * 180.0 / kPi});
    }
    const int32_t n = grid.order;
    for (int k = -n; k <= n; ++k) {  // band boundaries, and the poles
      points.push_back({ra(rng), std::asin(double(k) / n) * 180.0 / kPi});
    }
    for (int c = 0; c < 2 * n; ++c) {  // column boundaries
      points.push_back({c * (180.0 / n) / 15.0, std::asin(z(rng)) * 180.0 / kPi});
    }
    for (const SkyPoint& p : points) {
      const int32_t number = sector_of(grid, p.ra_hours, p.dec_degrees);
      const auto box = sector_box(grid, number);
      ASSERT_TRUE(box.has_value()) << "order " << n << " sector " << number;
      const double ra_degrees = p.ra_hours * 15.0;
      EXPECT_TRUE(ra_degrees >= box->ra_low_degrees && ra_degrees <= box->ra_high_degrees &&
                  p.dec_degrees >= box->dec_low_degrees && p.dec_degrees <= box->dec_high_degrees)
          << "order " << n << " point " << p.ra_hours << "h " << p.dec_degrees << " in sector "
          << number;
    }
  }
  const struct {
    SectorGrid grid;
    int32_t number;
    const char* why;
  } empty[] = {
      {{4, 90.0}, 0, "limit 90: no north cap"},
      {{4, 90.0}, 65, "limit 90: no south cap"},
      {{4, 0.0}, 1, "limit 0: the top band is all cap"},
      {{4, 45.0}, 8, "band 0 lies above 45 degrees"},
      {{4, 45.0}, 64, "the last band lies below -45 degrees"},
      {{4, 45.0}, 66, "past the south cap"},
      {{4, 45.0}, -1, "below the north cap"},
  };
  for (const auto& c : empty) {
    EXPECT_FALSE(sector_box(c.grid, c.number).has_value()) << c.why;
  }
}

// The sectors within a radius are those of the points within it: on a
// dense random sample, every point's sector is listed, and every sector
// listed has a point near the circle. Circles across 0h, over
// a pole, and from a radius of pi on, the whole sphere.
TEST(SectorCull, SectorsWithinARadiusAreThoseOfItsPoints) {
  const struct {
    SectorGrid grid;
    double ra_hours, dec_degrees, radius_degrees;
    const char* why;
  } cases[] = {
      {{12, 80.0}, 5.7, 2.0, 20.0, "the default grid, Orion"},
      {{12, 80.0}, 23.9, -10.0, 15.0, "across 0h"},
      {{7, 60.0}, 3.0, 70.0, 25.0, "over the north cap"},
      {{5, 90.0}, 12.0, -85.0, 10.0, "around the south pole, no caps"},
      {{3, 45.0}, 0.0, 0.0, 180.0, "a radius of pi: the whole sphere"},
      {{3, 90.0}, 8.0, 30.0, 190.0, "more than pi, no caps: every grid sector"},
  };
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> ra(0.0, 24.0), z(-1.0, 1.0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const auto sectors =
        sectors_within(c.grid, c.ra_hours, c.dec_degrees, c.radius_degrees * kPi / 180.0);
    ASSERT_TRUE(std::is_sorted(sectors.begin(), sectors.end()));
    const std::set<int32_t> listed(sectors.begin(), sectors.end());
    ASSERT_EQ(listed.size(), sectors.size()) << "a sector listed twice";
    const double lat0 = c.dec_degrees * kPi / 180.0, lon0 = c.ra_hours * 15.0 * kPi / 180.0;
    const auto angle_degrees = [&](double ra_hours, double dec_degrees) {
      const double lat = dec_degrees * kPi / 180.0, lon = ra_hours * 15.0 * kPi / 180.0;
      const double cos_angle =
          std::sin(lat0) * std::sin(lat) + std::cos(lat0) * std::cos(lat) * std::cos(lon - lon0);
      return std::acos(std::clamp(cos_angle, -1.0, 1.0)) * 180.0 / kPi;
    };
    for (int i = 0; i < 200000; ++i) {
      const double r = ra(rng), d = std::asin(z(rng)) * 180.0 / kPi;
      if (angle_degrees(r, d) <= c.radius_degrees) {
        const int32_t s = sector_of(c.grid, r, d);
        ASSERT_TRUE(listed.count(s)) << r << "h " << d << " in sector " << s;
      }
    }
    // Sampled 61 by 61 over its box, no sector listed lies farther off
    // than the samples' spacing.
    for (const int32_t s : sectors) {
      const auto box = sector_box(c.grid, s);
      ASSERT_TRUE(box.has_value()) << "sector " << s;
      double nearest = 180.0;
      for (int i = 0; i <= 60; ++i) {
        for (int j = 0; j <= 60; ++j) {
          const double r =
              (box->ra_low_degrees + (box->ra_high_degrees - box->ra_low_degrees) * i / 60.0) /
              15.0;
          const double d =
              box->dec_low_degrees + (box->dec_high_degrees - box->dec_low_degrees) * j / 60.0;
          nearest = std::min(nearest, angle_degrees(r, d));
        }
      }
      EXPECT_LE(nearest, c.radius_degrees + 1.0) << "sector " << s << " is far from the circle";
    }
  }
}

// A star beyond the chart's top-right corner, on the diagonal, whose
// square (by the documented size) reaches the corner with its own corner,
// and at the top of its sector's column and the bottom of its band, so
// that its sector lies wholly farther off than the star: culling must keep
// it. That takes a margin of the brightest mark's reach, half the diagonal
// of its square.
TEST(SectorCull, KeepsAStarWhoseMarkReachesInFromOffTheChart) {
  const SectorGrid grid{256, 80.0};
  const double column_degrees = 180.0 / grid.order;
  const struct {
    double magnitude;
    double reach_fraction;  // how far off the corner, in half diagonals of its square
    const char* why;
  } cases[] = {
      {-1.46, 0.95, "Sirius's brightness: the largest square"},
      {2.0, 0.9, "a second-magnitude star"},
      {6.0, 0.9, "a faint star"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // The corner of sector column 101, band 257 (just north of the equator).
    const double ra_hours = (101 * column_degrees - 1e-7) / 15.0;
    const double dec_degrees = std::asin(1.0 / grid.order) * 180.0 / kPi + 1e-7;
    // A second star, as bright as Sirius, sets the brightest mark but
    // stands far away in the south.
    const std::vector<Star> stars = {{ra_hours, dec_degrees, c.magnitude, 1},
                                     {ra_hours, -60.0, -1.46, 2}};
    const double half = documented_half_px(c.magnitude, 1200);
    const double off = c.reach_fraction * half;  // along x and along y
    const ChartPoint target{1200.0 + off, -off};
    // Move the centre until the star lands on the target.
    ChartView view{ra_hours + 2.0, dec_degrees - 20.0, 60.0, 1200, 800};
    for (int k = 0; k < 200; ++k) {
      const SkyPoint there = sky_position(view, target);
      double dra = ra_hours - there.ra_hours;
      if (dra > 12.0) dra -= 24.0;
      if (dra < -12.0) dra += 24.0;
      view.centre_ra_hours += dra;
      view.centre_dec_degrees += dec_degrees - there.dec_degrees;
    }
    const ChartPoint p = chart_position(view, ra_hours, dec_degrees);
    ASSERT_NEAR(p.x, target.x, 1e-6);
    ASSERT_NEAR(p.y, target.y, 1e-6);
    const SectorIndex index(stars, grid);
    const auto kept = stars_to_place({view, 6.5, true}, stars, index);
    EXPECT_NE(std::find(kept.begin(), kept.end(), 0u), kept.end())
        << "culled a star whose square of half side " << half << " reaches the corner";
  }
}

// A centre the covers refuse leaves nothing out: every sector number.
TEST(SectorCull, RefusedCentreGivesEverySector) {
  const SectorGrid grid{4, 60.0};
  const struct {
    double ra_hours, dec_degrees, radius_radians;
    const char* why;
  } cases[] = {
      {NAN, 10.0, 0.5, "NaN right ascension"},
      {3.0, NAN, 0.5, "NaN declination"},
      {3.0, 95.0, 0.5, "declination past the pole"},
      {3.0, 10.0, NAN, "NaN radius"},
  };
  std::vector<int32_t> every(static_cast<size_t>(sector_number_count(grid)));
  for (size_t i = 0; i < every.size(); ++i) every[i] = static_cast<int32_t>(i);
  for (const auto& c : cases) {
    EXPECT_EQ(sectors_within(grid, c.ra_hours, c.dec_degrees, c.radius_radians), every) << c.why;
  }
}
