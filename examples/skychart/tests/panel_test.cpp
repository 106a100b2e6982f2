// SPDX-License-Identifier: MIT
// The compass, scale bar and legend on a table of frames and fields, and
// the star names: which stars are named and where names may not stand.
// Expected panel boxes are worked out here from the layout rule as
// panel_layout.h states it; the drawn ink is checked against them.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chart_oracle.h"
#include "chart_scene.h"

using namespace skychart;
using namespace chart_oracle;

namespace {

struct ExpectedPanels {
  std::optional<Box> compass, scale_bar, legend;
  int rung_arcmin = 0;
  double legend_spacing_px = 0.0;
};

// The projection's scale: the image of a point 90 degrees from the centre
// stands tan(45°) = 1 scale away.
double scale_px(const ChartView& v) {
  const ChartPoint c = image_of(v, v.centre_ra_hours, v.centre_dec_degrees);
  const double dec =
      v.centre_dec_degrees >= 0 ? v.centre_dec_degrees - 90 : v.centre_dec_degrees + 90;
  const ChartPoint q = image_of(v, v.centre_ra_hours, dec);
  return std::hypot(q.x - c.x, q.y - c.y);
}

// The layout rule of panel_layout.h, step by step.
ExpectedPanels documented_layout(const ChartView& v, bool compass, int legend_entries) {
  const double w = v.width_px, h = v.height_px, u = unit_of(v);
  const double p = std::max(6 * u, 2.0), e = std::max(10 * u, 2.0), line = std::max(1.0, 1.6 * u);
  const double g = std::max(14 * u, 8.0), tick = std::max(6 * u, 2.0), arm = 32 * u;
  const double gl = std::max(10 * u, 8.0), sl = std::max(1.0, 1.1 * u);
  const double mark = star_half_px(-1, v.width_px);
  const double bottom = h - e;
  const auto fits_height = [&](double top) { return top >= h / 2; };
  ExpectedPanels x;
  double right = w - e;
  if (compass) {
    const double side = 2 * (arm + 1.4 * g + line / 2) + 2 * p;
    if (w - e - side >= e && fits_height(bottom - side)) {
      x.compass = Box{w - e - side, bottom - side, w - e, bottom};
      right = x.compass->x0 - e;
    }
  }
  if (compass) {
    const struct {
      int arcmin;
      const char* label;
    } ladder[] = {{600, "10\xc2\xb0"}, {300, "5\xc2\xb0"}, {120, "2\xc2\xb0"}, {60, "1\xc2\xb0"},
                  {30, "30'"},         {10, "10'"},        {5, "5'"},          {1, "1'"}};
    for (const auto& rung : ladder) {
      const double bar = 2 * scale_px(v) * std::tan(rad(rung.arcmin / 60.0 / 4));
      if (bar > w / 4 || bar < 4) continue;
      const double width = std::max(bar, text_width_px(rung.label, g)) + line + 2 * p;
      const double height = 1.6 * g + 2 * tick + line + 2 * p;
      if (e + width <= right && fits_height(bottom - height)) {
        x.scale_bar = Box{e, bottom - height, e + width, bottom};
        x.rung_arcmin = rung.arcmin;
        break;
      }
    }
  }
  const int k = legend_entries;
  if (k > 0) {
    const double minus_one = text_width_px("-1", gl);
    const double natural = std::max(34 * std::max(w / 1200, u), minus_one + gl);
    const double least = std::max(2 * mark, minus_one + sl) + 2;
    const double height = 2 * mark + 1.4 * gl + sl + 2 * p;
    const double left = x.scale_bar ? x.scale_bar->x1 + e : e;
    if (right - (k * natural + 2 * p) >= left && fits_height(bottom - height)) {
      x.legend = Box{right - k * natural - 2 * p, bottom - height, right, bottom};
      x.legend_spacing_px = natural;
    } else {
      double row_bottom = bottom;
      if (x.compass) row_bottom = std::min(row_bottom, x.compass->y0 - e);
      if (x.scale_bar) row_bottom = std::min(row_bottom, x.scale_bar->y0 - e);
      const double spacing = std::min(natural, (w - 2 * e - 2 * p) / k);
      if (spacing >= least && fits_height(row_bottom - height)) {
        x.legend = Box{w - e - k * spacing - 2 * p, row_bottom - height, w - e, row_bottom};
        x.legend_spacing_px = spacing;
      }
    }
  }
  return x;
}

void expect_same_box(const std::optional<LabelBox>& got, const std::optional<Box>& expected,
                     const char* what) {
  ASSERT_EQ(got.has_value(), expected.has_value()) << what;
  if (!got) return;
  EXPECT_NEAR(got->x0, expected->x0, 1e-9) << what;
  EXPECT_NEAR(got->y0, expected->y0, 1e-9) << what;
  EXPECT_NEAR(got->x1, expected->x1, 1e-9) << what;
  EXPECT_NEAR(got->y1, expected->y1, 1e-9) << what;
}

// The ink of a quad: its rectangle turned by its angle.
Box ink_of(const Quad& q) {
  const double a = rad(q.angle_degrees);
  const double ex = q.half_w * std::fabs(std::cos(a)) + q.half_h * std::fabs(std::sin(a));
  const double ey = q.half_w * std::fabs(std::sin(a)) + q.half_h * std::fabs(std::cos(a));
  return {q.x - ex, q.y - ey, q.x + ex, q.y + ey};
}

std::string args_of(const ChartView& v) {
  char text[160];
  std::snprintf(text, sizeof text, "--ra %g --dec %g --fov %g --size %dx%d", v.centre_ra_hours,
                v.centre_dec_degrees, v.fov_degrees, v.width_px, v.height_px);
  return text;
}

ChartScene scene_of(const ChartOptions& options) {
  const ChartData& data = bundled();
  ChartScene scene;
  build_chart_scene(options, data, SectorIndex(data.stars, options.grid), scene);
  return scene;
}

// The placed star names, in capitals.
std::set<std::string> star_names_of(const ChartScene& scene) {
  std::set<std::string> names;
  for (const PlacedLabel& l : scene.labels) {
    if (l.kind == LabelKind::kStarName) names.insert(l.text);
  }
  return names;
}

// No star name over the disc of a star no fainter than the names' limit:
// the faintest of the `count` brightest named stars in view.
void expect_names_clear_of_discs(const ChartView& v, const ChartScene& scene, int count) {
  const ChartData& data = bundled();
  const auto in_view = named_in_view(v, data, 6.5, scene.panels, static_cast<size_t>(count));
  if (in_view.empty()) return;
  const std::vector<Disc> discs = discs_to(v, data, data.stars[in_view.back()->star].magnitude);
  for (const PlacedLabel& l : scene.labels) {
    if (l.kind != LabelKind::kStarName) continue;
    const Box b = box_of(l.text, l.top_left, l.glyph_px, l.stroke_px);
    for (const Disc& d : discs) {
      EXPECT_FALSE(meets_disc(b, d.centre, d.radius_px))
          << l.text << " covers a star of magnitude " << d.star->magnitude;
    }
  }
}

}  // namespace

// The frames, a small frame where the legend yields to the compass
// and the scale bar (and gets the row without them), and a view whose
// compass turns near the pole.
TEST(ChartPanels, StandApartInsideTheFrameByTheDocumentedRule) {
  const struct {
    ChartView view;
    bool compass_switch;
    bool compass, scale_bar, legend;  // which are shown
    const char* why;
  } cases[] = {
      {{5.6, -1, 15, 1200, 800}, true, true, true, true, "10° is two thirds of the width: 2°"},
      {{5.6, -1, 25, 400, 600}, true, true, true, true, "all three in the bottom row"},
      {{5.6, -1, 30, 200, 1200}, true, true, true, true, "the legend on a row of its own"},
      {{5.6, -1, 120, 1600, 200}, true, true, true, true, "a strip: the legend off the middle"},
      {{5.6, -1, 60, 64, 64}, true, false, true, false, "only the scale bar fits the lower half"},
      {{5.6, -1, 60, 120, 120}, true, true, true, false, "the legend's row rises past the middle"},
      {{5.6, -1, 60, 120, 120}, false, false, false, true, "without them, the legend fits"},
      {{3.0, 89.5, 100, 800, 800}, true, true, true, true, "the compass turned by the pole"},
  };
  for (const auto& c : cases) {
    const ChartView& v = c.view;
    SCOPED_TRACE(args_of(v) + (c.compass_switch ? "" : " --no-compass") + ": " + c.why);
    ChartOptions options;
    options.view = v;
    options.compass = c.compass_switch;
    const ChartScene scene = scene_of(options);
    const PanelLayout& got = scene.panel_layout;
    EXPECT_EQ(got.compass.has_value(), c.compass);
    EXPECT_EQ(got.scale_bar.has_value(), c.scale_bar);
    EXPECT_EQ(got.legend.has_value(), c.legend);

    const ExpectedPanels expected = documented_layout(v, c.compass_switch, 8);
    expect_same_box(got.compass, expected.compass, "compass");
    expect_same_box(got.scale_bar ? std::optional<LabelBox>(got.scale_bar->box) : std::nullopt,
                    expected.scale_bar, "scale bar");
    expect_same_box(got.legend ? std::optional<LabelBox>(got.legend->box) : std::nullopt,
                    expected.legend, "legend");
    if (got.scale_bar) {
      EXPECT_EQ(got.scale_bar->rung.arcmin, expected.rung_arcmin);
    }
    if (got.legend) {
      EXPECT_NEAR(got.legend->spacing_px, expected.legend_spacing_px, 1e-9);
    }

    // Disjoint, inside the frame, in its lower half.
    std::vector<Box> boxes;
    for (const LabelBox& b : scene.panels) boxes.push_back(box_from(b));
    for (size_t i = 0; i < boxes.size(); ++i) {
      EXPECT_TRUE(inside_frame(boxes[i], v)) << "panel " << i << " leaves the frame";
      EXPECT_GE(boxes[i].y0, v.height_px / 2.0) << "panel " << i << " above the middle";
      for (size_t j = 0; j < i; ++j) {
        EXPECT_FALSE(overlap(boxes[i], boxes[j])) << "panels " << j << " and " << i;
      }
    }
    // The panels' ink and the legend's marks inside their own boxes.
    for (const Quad& q : scene.over.quads) {
      const Box ink = ink_of(q);
      EXPECT_TRUE(
          std::any_of(boxes.begin(), boxes.end(),
                      [&](const Box& b) { return contains(b, ink.x0, ink.y0, ink.x1, ink.y1); }))
          << "ink at (" << q.x << ", " << q.y << ") outside every panel";
    }
    // The legend's marks: magnitude -1 to 6 left to right, each the size of
    // a chart star's, on the pixel under the middle of its cell.
    ASSERT_EQ(scene.legend_stars.size(), c.legend ? 8u : 0u);
    for (size_t i = 0; i < scene.legend_stars.size(); ++i) {
      const PlacedStar& s = scene.legend_stars[i];
      const Box& b = *expected.legend;
      const double p = std::max(6 * unit_of(v), 2.0), h = star_half_px(-1, v.width_px);
      EXPECT_NEAR(s.half_px, star_half_px(static_cast<double>(i) - 1, v.width_px), 1e-9);
      EXPECT_EQ(s.centre.x, std::floor(b.x0 + p + (i + 0.5) * expected.legend_spacing_px) + 0.5);
      EXPECT_EQ(s.centre.y, std::floor(b.y0 + p + h) + 0.5);
      EXPECT_TRUE(contains(b, s.centre.x - s.half_px, s.centre.y - s.half_px,
                           s.centre.x + s.half_px, s.centre.y + s.half_px));
    }

    // The names, with the panels as they stand, keep off the bright stars.
    options.star_names = 30;
    options.figures = true;
    const ChartScene named = scene_of(options);
    expect_names_clear_of_discs(v, named, 30);
  }
}

// Frames from 64 to 8192 pixels each way, square, wide and tall, fields
// from the narrowest to the widest, and a centre by the pole where the
// compass turns: the panels follow the rule, stay apart, inside the frame
// and its lower half, and hold their own ink.
TEST(ChartPanels, FollowTheRuleAtEverySize) {
  const int sides[] = {64, 90, 128, 200, 333, 512, 800, 1200, 2048, 8192};
  int laid_out = 0, with_all_three = 0, with_none = 0;
  for (const int w : sides) {
    for (const int h : sides) {
      for (const double fov : {0.5, 2.0, 15.0, 60.0, 300.0}) {
        for (const double dec : {-1.0, 89.9}) {
          const ChartView v{5.6, dec, fov, w, h};
          SCOPED_TRACE(args_of(v));
          ChartOptions options;
          options.view = v;
          const ChartData none;
          ChartScene scene;
          build_chart_scene(options, none, SectorIndex(none.stars, options.grid), scene);
          const PanelLayout& got = scene.panel_layout;
          const ExpectedPanels expected = documented_layout(v, true, 8);
          expect_same_box(got.compass, expected.compass, "compass");
          expect_same_box(
              got.scale_bar ? std::optional<LabelBox>(got.scale_bar->box) : std::nullopt,
              expected.scale_bar, "scale bar");
          expect_same_box(got.legend ? std::optional<LabelBox>(got.legend->box) : std::nullopt,
                          expected.legend, "legend");
          std::vector<Box> boxes;
          for (const LabelBox& b : scene.panels) boxes.push_back(box_from(b));
          for (size_t i = 0; i < boxes.size(); ++i) {
            EXPECT_TRUE(inside_frame(boxes[i], v));
            EXPECT_GE(boxes[i].y0, h / 2.0);
            for (size_t j = 0; j < i; ++j) EXPECT_FALSE(overlap(boxes[i], boxes[j]));
          }
          for (const Quad& q : scene.over.quads) {
            const Box ink = ink_of(q);
            EXPECT_TRUE(std::any_of(
                boxes.begin(), boxes.end(),
                [&](const Box& b) { return contains(b, ink.x0, ink.y0, ink.x1, ink.y1); }))
                << "ink at (" << q.x << ", " << q.y << ") outside every panel";
          }
          ++laid_out;
          with_all_three += boxes.size() == 3;
          with_none += boxes.empty();
        }
      }
    }
  }
  // The sizes run from frames with no room for any panel to frames with
  // room for all.
  EXPECT_EQ(laid_out, 1000);
  EXPECT_GT(with_all_three, 500);
  EXPECT_GT(with_none, 0);
}

// --names N names the N brightest named stars in view, worked out here
// from the catalogue, not the whole sky's N brightest.
TEST(StarNames, NameTheBrightestStarsInView) {
  const struct {
    ChartView view;
    int names;
    size_t expected_count;
    const char* why;
  } cases[] = {
      {{0.0, 90.0, 100.0, 1200, 800}, 12, 12, "twelve of the 19 about the north pole"},
      {{6.0, 90.0, 90.0, 1200, 800}, 15, 15, "the pole turned a quarter, a smaller field"},
      {{12.0, -90.0, 90.0, 1200, 800}, 10, 10, "the south pole"},
      {{0.0, 90.0, 100.0, 1200, 800},
       1000,
       19,
       "more than there are: all 19 in view (a 20th is under a panel)"},
  };
  const ChartData& data = bundled();
  for (const auto& c : cases) {
    SCOPED_TRACE(args_of(c.view) + " --names " + std::to_string(c.names) + ": " + c.why);
    ChartOptions options;
    options.view = c.view;
    options.star_names = c.names;
    const ChartScene scene = scene_of(options);
    std::set<std::string> expected;
    for (const StarName* n : named_in_view(c.view, data, options.magnitude_limit, scene.panels,
                                           static_cast<size_t>(c.names))) {
      expected.insert(upper(n->name));
    }
    EXPECT_EQ(expected.size(), c.expected_count);
    EXPECT_EQ(star_names_of(scene), expected);
    expect_names_clear_of_discs(c.view, scene, c.names);
  }
}

// A name once stood over a brighter neighbour: ALIOTH over Mizar on a polar
// chart, BETELGEUSE over Bellatrix on a small one. Both stay named, clear
// of the neighbour's disc.
TEST(StarNames, KeepOffABrightNeighbour) {
  const struct {
    ChartView view;
    const char* name;
    const char* neighbour;
  } cases[] = {
      {{0.0, 90.0, 120.0, 1200, 800}, "Alioth", "Mizar"},
      {{5.7, 2.0, 60.0, 320, 240}, "Betelgeuse", "Bellatrix"},
  };
  const ChartData& data = bundled();
  const auto star_named = [&](const char* name) -> const Star& {
    for (const StarName& n : data.names) {
      if (n.name == name) return data.stars[n.star];
    }
    ADD_FAILURE() << "no star named " << name;
    return data.stars.front();
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(args_of(c.view) + " --names 30: " + c.name);
    ChartOptions options;
    options.view = c.view;
    options.star_names = 30;
    const ChartScene scene = scene_of(options);
    const Star& neighbour = star_named(c.neighbour);
    const ChartPoint at = image_of(c.view, neighbour.ra_hours, neighbour.dec_degrees);
    ASSERT_TRUE(on_chart(c.view, at));
    const auto label = std::find_if(scene.labels.begin(), scene.labels.end(),
                                    [&](const PlacedLabel& l) { return l.text == upper(c.name); });
    ASSERT_NE(label, scene.labels.end()) << c.name << " not named";
    EXPECT_FALSE(meets_disc(box_of(label->text, label->top_left, label->glyph_px, label->stroke_px),
                            at, disc_radius_px(neighbour.magnitude, c.view.width_px)));
    expect_names_clear_of_discs(c.view, scene, 30);
  }
}
