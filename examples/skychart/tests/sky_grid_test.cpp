// SPDX-License-Identifier: MIT
// The sky grid read back from the pieces of line the chart draws, on a
// table of fields and centres. Each piece's ends are taken back to the sky
// with sky_position() and checked forward with the module's projection;
// they must lie on one parallel or one meridian at a whole multiple of the
// spacing that the documented ladders give (worked out here), never at a
// pole, and every such line that the module puts on the chart, the equator
// and the 0h meridian among them, must be drawn there.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chart_oracle.h"
#include "chart_scene.h"

using namespace skychart;
using namespace chart_oracle;

namespace {

// The documented ladders: declination in arcminutes, right ascension in
// seconds of time, each the first rung at least a seventh of the field (for
// right ascension, divided by the crowding c toward a pole).
struct Spacing {
  long dec_arcmin;
  long ra_seconds;
};

Spacing documented_spacing(const ChartView& v) {
  const long dec_ladder[] = {1, 2, 5, 10, 15, 20, 30, 60, 120, 300, 600, 900, 1200, 1800};
  const long ra_ladder[] = {5,   10,   15,   20,   30,   60,    120,   300,  600,
                            900, 1200, 1800, 3600, 7200, 10800, 14400, 21600};
  const double seventh_arcmin = v.fov_degrees * 60.0 / 7.0;
  const double c = std::sin(
      rad(std::min(90.0, std::max(90.0 - std::fabs(v.centre_dec_degrees), v.fov_degrees / 4.0))));
  Spacing s{1800, 21600};
  for (const long r : dec_ladder) {
    if (r >= seventh_arcmin) {
      s.dec_arcmin = r;
      break;
    }
  }
  // 15 arcseconds of arc to the second of time: 4 seconds an arcminute.
  for (const long r : ra_ladder) {
    if (r >= 4.0 * seventh_arcmin / c) {
      s.ra_seconds = r;
      break;
    }
  }
  return s;
}

// A drawn piece of the grid: its ends, and the line it lies on.
struct Piece {
  ChartPoint a, b;
  bool parallel;
  long multiple;  // of the spacing
};

// Whether the segment from a to b passes over the chart.
bool crosses_chart(const ChartView& v, ChartPoint a, ChartPoint b) {
  for (int i = 0; i <= 64; ++i) {
    const double t = i / 64.0;
    if (on_chart(v, {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t})) return true;
  }
  return false;
}

// Whether some point of a line lies a pixel or more inside the chart,
// sampled along the whole line.
bool line_in_view(const ChartView& v, bool parallel, double value) {
  const int steps = 20000;
  for (int i = 0; i <= steps; ++i) {
    const double t = static_cast<double>(i) / steps;
    const ChartPoint p =
        parallel ? image_of(v, 24.0 * t, value) : image_of(v, value, -90 + 180 * t);
    if (std::isfinite(p.x) && p.x >= 1 && p.y >= 1 && p.x <= v.width_px - 1 &&
        p.y <= v.height_px - 1) {
      return true;
    }
  }
  return false;
}

ChartScene grid_scene(const ChartView& view) {
  ChartOptions options;
  options.view = view;
  options.sky_grid = true;
  ChartScene scene;
  const ChartData none;
  build_chart_scene(options, none, SectorIndex(none.stars, options.grid), scene);
  return scene;
}

// The pieces of the scene's grid, each checked to lie on a whole multiple.
std::vector<Piece> grid_pieces(const ChartView& v, const ChartScene& scene, const Spacing& s) {
  std::vector<Piece> pieces;
  for (const Quad& q : scene.under.quads) {
    // A line's rectangle reaches half its width beyond each end.
    const double half = q.half_w - q.half_h, a = rad(q.angle_degrees);
    const ChartPoint ends[2] = {{q.x - half * std::cos(a), q.y + half * std::sin(a)},
                                {q.x + half * std::cos(a), q.y - half * std::sin(a)}};
    SkyPoint sky[2];
    for (int k = 0; k < 2; ++k) {
      sky[k] = sky_position(v, ends[k]);
      const ChartPoint back = image_of(v, sky[k].ra_hours, sky[k].dec_degrees);
      const double scale = 1.0 + std::hypot(ends[k].x, ends[k].y);
      EXPECT_NEAR(back.x, ends[k].x, 1e-6 * scale);
      EXPECT_NEAR(back.y, ends[k].y, 1e-6 * scale);
    }
    if (std::fabs(sky[0].dec_degrees - sky[1].dec_degrees) < 1e-7) {
      const double steps = sky[0].dec_degrees * 60.0 / s.dec_arcmin;
      EXPECT_NEAR(steps, std::round(steps), 1e-6)
          << "a parallel at " << sky[0].dec_degrees << " degrees";
      EXPECT_LT(std::fabs(sky[0].dec_degrees), 90.0 - 1e-6) << "a parallel at a pole";
      pieces.push_back({ends[0], ends[1], true, std::lround(steps)});
    } else {
      // A meridian: its right ascension from an end away from the pole.
      const SkyPoint& p =
          std::fabs(sky[0].dec_degrees) < std::fabs(sky[1].dec_degrees) ? sky[0] : sky[1];
      const SkyPoint& other = &p == &sky[0] ? sky[1] : sky[0];
      if (std::fabs(other.dec_degrees) < 90.0 - 1e-6) {
        const double apart = std::fabs(std::remainder(p.ra_hours - other.ra_hours, 24.0));
        EXPECT_LT(apart, 1e-7) << "a piece on neither a parallel nor a meridian";
      }
      const double steps = p.ra_hours * 3600.0 / s.ra_seconds;
      EXPECT_NEAR(steps, std::round(steps), 1e-6) << "a meridian at " << p.ra_hours << "h";
      const long count = 24L * 3600L / s.ra_seconds;
      pieces.push_back({ends[0], ends[1], false, (std::lround(steps) % count + count) % count});
    }
  }
  return pieces;
}

// Lines of each kind that are in view and drawn over the chart.
struct LinesSeen {
  int parallels = 0, meridians = 0;
};

// Every whole multiple near the view that the module puts on the chart is
// drawn over the chart.
LinesSeen check_lines_in_view(const ChartView& v, const std::vector<Piece>& pieces,
                              const Spacing& s) {
  LinesSeen seen;
  const auto drawn = [&](bool parallel, long multiple) {
    return std::any_of(pieces.begin(), pieces.end(), [&](const Piece& p) {
      return p.parallel == parallel && p.multiple == multiple && crosses_chart(v, p.a, p.b);
    });
  };
  for (long k = -(90L * 60 - 1) / s.dec_arcmin; k <= (90L * 60 - 1) / s.dec_arcmin; ++k) {
    const double dec = k * s.dec_arcmin / 60.0;
    if (std::fabs(dec - v.centre_dec_degrees) > 2.0 * v.fov_degrees + 1.0) continue;
    if (!line_in_view(v, true, dec)) continue;
    ++seen.parallels;
    EXPECT_TRUE(drawn(true, k)) << (k == 0 ? "the equator" : "the parallel at ") << dec
                                << " is in view but not drawn";
  }
  for (long k = 0; k < 24L * 3600 / s.ra_seconds; ++k) {
    const double ra = k * s.ra_seconds / 3600.0;
    // Only meridians near the centre's can reach the chart of a small field.
    const double off_hours = std::fabs(std::remainder(ra - v.centre_ra_hours, 24.0));
    if (v.fov_degrees < 20.0 && std::fabs(v.centre_dec_degrees) < 80.0 &&
        off_hours > v.fov_degrees / 15.0 / std::cos(rad(v.centre_dec_degrees)) + 0.1) {
      continue;
    }
    if (!line_in_view(v, false, ra)) continue;
    ++seen.meridians;
    EXPECT_TRUE(drawn(false, k)) << (k == 0 ? "the 0h meridian" : "the meridian at ") << ra
                                 << "h is in view but not drawn";
  }
  return seen;
}

std::string view_name(const ChartView& v) {
  char text[120];
  std::snprintf(text, sizeof text, "--ra %g --dec %g --fov %g --size %dx%d", v.centre_ra_hours,
                v.centre_dec_degrees, v.fov_degrees, v.width_px, v.height_px);
  return text;
}

}  // namespace

// Fields whose spacing of 20 degrees does not divide 90 (110 to 140) among
// smaller and wider ones, centred on the equator, at 45 and near the pole,
// a little east of 0h so that the 0h meridian and the equator are in view
// on many of them.
TEST(SkyGrid, LinesStandAtWholeMultiplesAndEveryOneInViewIsDrawn) {
  std::vector<ChartView> views;
  for (const double fov : {10.0, 60.0, 110.0, 120.0, 140.0, 300.0}) {
    for (const double dec : {0.0, 45.0, 89.0}) views.push_back({0.2, dec, fov, 1200, 800});
  }
  // The strip whose only parallel in view is the equator, at 20 degrees.
  views.push_back({5.7, 2.0, 120.0, 1600, 200});
  int equators = 0, prime_meridians = 0;
  for (const ChartView& v : views) {
    SCOPED_TRACE(view_name(v));
    const Spacing s = documented_spacing(v);
    const ChartScene scene = grid_scene(v);
    const std::vector<Piece> pieces = grid_pieces(v, scene, s);
    const LinesSeen seen = check_lines_in_view(v, pieces, s);
    EXPECT_GE(seen.parallels + seen.meridians, 2);
    equators += line_in_view(v, true, 0.0);
    prime_meridians += line_in_view(v, false, 0.0);
  }
  // The table has both lines in view often enough to mean something.
  EXPECT_GE(equators, 10);
  EXPECT_GE(prime_meridians, 12);
}

// The smallest fields keep their bearings: a scale bar of the rung the
// ladder gives at a quarter of 1200 pixels, with the bar's documented
// length, and at least two lines of each kind.
TEST(SkyGrid, SmallFieldsHaveAScaleBarAndGridLines) {
  const struct {
    double fov;
    int rung_arcmin;
    const char* why;
  } cases[] = {
      {0.5, 5, "10' would be 400 px, a third of the width"},
      {1.0, 10, "30' would be 600 px"},
      {2.0, 30, "30' is just under 300 px, a quarter (the projection's tan grows faster)"},
  };
  for (const auto& c : cases) {
    for (const double dec : {0.0, 45.0, 89.0}) {
      const ChartView v{5.6, dec, c.fov, 1200, 800};
      SCOPED_TRACE(view_name(v) + ": " + c.why);
      const Spacing s = documented_spacing(v);
      const ChartScene scene = grid_scene(v);
      const LinesSeen seen = check_lines_in_view(v, grid_pieces(v, scene, s), s);
      EXPECT_GE(seen.parallels, 2);
      EXPECT_GE(seen.meridians, 2);

      ASSERT_TRUE(scene.panel_layout.scale_bar.has_value());
      EXPECT_EQ(scene.panel_layout.scale_bar->rung.arcmin, c.rung_arcmin);
      // The projection's scale: the image of a point 90 degrees from the
      // centre lies tan(45°) = 1 scale from it.
      const ChartPoint centre = image_of(v, v.centre_ra_hours, v.centre_dec_degrees);
      const ChartPoint quarter = image_of(v, v.centre_ra_hours, dec - 90.0);
      const double scale_px = std::hypot(quarter.x - centre.x, quarter.y - centre.y);
      EXPECT_NEAR(scene.panel_layout.scale_bar->bar_px,
                  2.0 * scale_px * std::tan(rad(c.rung_arcmin / 60.0 / 4.0)), 1e-6);
    }
  }
}
