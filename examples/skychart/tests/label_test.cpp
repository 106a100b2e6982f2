// SPDX-License-Identifier: MIT
// The chart's labels over many random views, poles and wide fields
// included, checked against the placement rule with boxes computed here
// from the documented stroke-font advances and margins, not with the code
// that places them:
// - every label box lies inside the chart;
// - no two label boxes overlap, and none overlaps the legend's, compass's
//   or scale bar's panel;
// - every stroke drawn above the stars lies inside a label box or a panel;
// - each star name stands at one of its four documented candidates, clear
//   of the discs of the stars no fainter than the faintest named star in
//   view, and the brightest named star in view at the first candidate that
//   the frame, the panels and those discs leave free;
// - each grid label stands at a documented candidate of a point where its
//   line, followed here in fine steps, meets the edge.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chart_oracle.h"
#include "chart_scene.h"

using namespace skychart;
using namespace chart_oracle;

namespace {

// A star name's documented candidates.
std::vector<ChartPoint> star_name_corners(const ChartView& v, const std::string& text,
                                          double magnitude, ChartPoint p) {
  const double unit = unit_of(v);
  const double g = 10.0 * std::max(unit, 0.8);
  const double stroke = std::max(1.0, unit);
  const double w = text_width_px(text, g);
  const double o = disc_radius_px(magnitude, v.width_px) + std::max(4.0 * unit, stroke + 3.0);
  return {{p.x + o, p.y - 0.5 * g},
          {p.x - o - w, p.y - 0.5 * g},
          {p.x - 0.5 * w, p.y - o - g},
          {p.x - 0.5 * w, p.y + o}};
}

bool same_point(ChartPoint a, ChartPoint b) {
  return std::fabs(a.x - b.x) <= 1e-6 && std::fabs(a.y - b.y) <= 1e-6;
}

// Grid-label candidates at every point where a line meets the edge,
// following the line in fine steps and bisecting each crossing.
std::vector<ChartPoint> grid_label_corners(const ChartView& v, const std::string& text,
                                           bool meridian, double value) {
  const double unit = unit_of(v);
  const double g = 11.0 * std::max(unit, 0.8);
  const double stroke = std::max(1.0, 1.2 * unit);
  const double gap = std::max(4.0 * unit, stroke + 2.0);
  const double w = v.width_px, h = v.height_px, tw = text_width_px(text, g);
  const auto at = [&](double t) {
    return meridian ? image_of(v, value, -90.0 + 180.0 * t) : image_of(v, 24.0 * t, value);
  };
  const auto in = [&](ChartPoint p) { return p.x >= 0 && p.x <= w && p.y >= 0 && p.y <= h; };
  std::vector<ChartPoint> corners;
  const int steps = 20000;
  ChartPoint previous = at(0.0);
  for (int i = 1; i <= steps; ++i) {
    const ChartPoint next = at(static_cast<double>(i) / steps);
    if (std::isfinite(previous.x) && std::isfinite(next.x) &&
        std::hypot(next.x - previous.x, next.y - previous.y) < 0.25 * std::hypot(w, h) &&
        in(previous) != in(next)) {
      double a = (i - 1.0) / steps, b = static_cast<double>(i) / steps;  // a in, b out
      if (!in(previous)) std::swap(a, b);
      for (int k = 0; k < 60; ++k) {
        const double mid = 0.5 * (a + b);
        (in(at(mid)) ? a : b) = mid;
      }
      const ChartPoint e = at(a);
      const double to_edge[4] = {e.y, h - e.y, e.x, w - e.x};
      switch (std::min_element(to_edge, to_edge + 4) - to_edge) {
        case 0:
          corners.insert(corners.end(), {{e.x + gap, gap}, {e.x - gap - tw, gap}});
          break;
        case 1:
          corners.insert(corners.end(), {{e.x + gap, h - gap - g}, {e.x - gap - tw, h - gap - g}});
          break;
        case 2:
          corners.insert(corners.end(), {{gap, e.y + gap}, {gap, e.y - gap - g}});
          break;
        default:
          corners.insert(corners.end(), {{w - gap - tw, e.y + gap}, {w - gap - tw, e.y - gap - g}});
      }
    }
    previous = next;
  }
  return corners;
}

// The line a grid label names: hours of a meridian ("6h", "6h30m",
// "6h30m20s") or degrees of a parallel ("+30°", "0°", "-0°05'").
bool parse_grid_label(const std::string& t, bool& meridian, double& value) {
  int a = 0, b = 0, c = 0;
  char sign = '+';
  meridian = t.find('h') != std::string::npos;
  if (meridian) {
    const int n = std::sscanf(t.c_str(), "%dh%dm%ds", &a, &b, &c);
    value = a + b / 60.0 + c / 3600.0;
    return n >= 1;
  }
  const char* text = t.c_str();
  if (*text == '+' || *text == '-') sign = *text++;
  const int n = std::sscanf(text, "%d\xc2\xb0%d'", &a, &b);
  value = (sign == '-' ? -1.0 : 1.0) * (a + b / 60.0);
  return n >= 1;
}

struct ViewCase {
  ChartView view;
  std::string why;
};

std::vector<ViewCase> random_views() {
  std::mt19937_64 random(20261224);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const int sizes[][2] = {{1200, 800}, {800, 800}, {640, 400}, {1600, 500}, {300, 200}, {500, 900}};
  std::vector<ViewCase> views;
  for (int i = 0; i < 160; ++i) {
    ChartView v{};
    v.centre_ra_hours = 24.0 * unit(random);
    const double pick = unit(random);
    // A tenth on each pole, the rest anywhere, uniform on the sphere.
    v.centre_dec_degrees = pick < 0.1   ? 90.0
                           : pick < 0.2 ? -90.0
                                        : std::asin(2.0 * unit(random) - 1.0) * 180.0 / kPi;
    // Fields from 0.5 to 300 degrees, evenly in the logarithm, a quarter wider than 120.
    v.fov_degrees =
        unit(random) < 0.25 ? 120.0 + 180.0 * unit(random) : 0.5 * std::pow(600.0, unit(random));
    const auto& size = sizes[i % 6];
    v.width_px = size[0];
    v.height_px = size[1];
    char why[160];
    std::snprintf(why, sizeof why, "--ra %.17g --dec %.17g --fov %.17g --size %dx%d",
                  v.centre_ra_hours, v.centre_dec_degrees, v.fov_degrees, v.width_px, v.height_px);
    views.push_back({v, why});
  }
  // The README's charts.
  views.push_back({{5.7, 2.0, 60.0, 1200, 800}, "the default chart"});
  views.push_back({{11.5, 50.0, 70.0, 1000, 700}, "the window's picture"});
  views.push_back({{12.5, -60.0, 40.0, 1200, 800}, "Crux and Centaurus"});
  return views;
}

}  // namespace

TEST(ChartLabels, FollowThePlacementRuleOnRandomViews) {
  const ChartData& data = bundled();
  std::map<std::string, const Star*> star_of_name;
  for (const StarName& n : data.names) star_of_name[upper(n.name)] = &data.stars[n.star];
  int labels_seen = 0, star_names_seen = 0, grid_labels_seen = 0, names_seen = 0;
  for (const ViewCase& c : random_views()) {
    SCOPED_TRACE(c.why);
    ChartOptions options;
    options.view = c.view;
    options.figures = true;
    options.sky_grid = true;
    options.star_names = 133;
    const SectorIndex index(data.stars, options.grid);
    ChartScene scene;
    build_chart_scene(options, data, index, scene);
    const ChartView& v = c.view;

    for (const LabelBox& p : scene.panels) {
      EXPECT_TRUE(p.x0 >= 0 && p.y0 >= 0 && p.x1 <= v.width_px && p.y1 <= v.height_px)
          << "a panel cut by the frame at (" << p.x0 << ", " << p.y0 << ")-(" << p.x1 << ", "
          << p.y1 << ")";
    }
    std::vector<Box> boxes;
    for (const PlacedLabel& label : scene.labels) {
      const Box b = box_of(label.text, label.top_left, label.glyph_px, label.stroke_px);
      EXPECT_TRUE(b.x0 >= 0 && b.y0 >= 0 && b.x1 <= v.width_px && b.y1 <= v.height_px)
          << "\"" << label.text << "\" cut by the frame at (" << b.x0 << ", " << b.y0 << ")-("
          << b.x1 << ", " << b.y1 << ")";
      for (const LabelBox& p : scene.panels) {
        EXPECT_FALSE(overlap(b, {p.x0, p.y0, p.x1, p.y1}))
            << "\"" << label.text << "\" over a panel";
      }
      for (size_t k = 0; k < boxes.size(); ++k) {
        EXPECT_FALSE(overlap(b, boxes[k]))
            << "\"" << label.text << "\" over \"" << scene.labels[k].text << "\"";
      }
      boxes.push_back(b);
    }
    labels_seen += static_cast<int>(boxes.size());

    // All ink above the stars lies in a label box or a panel.
    std::vector<Box> allowed = boxes;
    for (const LabelBox& p : scene.panels) allowed.push_back({p.x0, p.y0, p.x1, p.y1});
    for (const Quad& q : scene.over.quads) {
      const double a = q.angle_degrees * kPi / 180.0;
      const double ex = q.half_w * std::fabs(std::cos(a)) + q.half_h * std::fabs(std::sin(a));
      const double ey = q.half_w * std::fabs(std::sin(a)) + q.half_h * std::fabs(std::cos(a));
      const bool inside = std::any_of(allowed.begin(), allowed.end(), [&](const Box& b) {
        return contains(b, q.x - ex, q.y - ey, q.x + ex, q.y + ey);
      });
      EXPECT_TRUE(inside) << "a stroke at (" << q.x << ", " << q.y << ") outside every box";
    }

    // Star names at their documented candidates.
    for (const PlacedLabel& label : scene.labels) {
      if (label.kind != LabelKind::kStarName) continue;
      ++star_names_seen;
      const Star* star = star_of_name.at(label.text);
      const ChartPoint p = image_of(v, star->ra_hours, star->dec_degrees);
      const auto corners = star_name_corners(v, label.text, star->magnitude, p);
      EXPECT_TRUE(std::any_of(corners.begin(), corners.end(),
                              [&](ChartPoint k) { return same_point(k, label.top_left); }))
          << label.text << " away from its star";
    }
    // Every name clear of the discs of stars no fainter than the names' limit.
    const auto in_view = named_in_view(v, data, options.magnitude_limit, scene.panels, 133);
    const std::vector<Disc> discs =
        in_view.empty() ? std::vector<Disc>{}
                        : discs_to(v, data, data.stars[in_view.back()->star].magnitude);
    for (const PlacedLabel& label : scene.labels) {
      if (label.kind != LabelKind::kStarName) continue;
      const Box b = box_of(label.text, label.top_left, label.glyph_px, label.stroke_px);
      for (const Disc& d : discs) {
        EXPECT_FALSE(meets_disc(b, d.centre, d.radius_px))
            << label.text << " over the disc of a star of magnitude " << d.star->magnitude;
      }
    }
    // The brightest named star in view comes first: it stands at its first
    // candidate clear of the frame, the panels and the discs, or nowhere if
    // none is.
    if (!in_view.empty()) {
      const StarName& n = *in_view.front();
      const Star& star = data.stars[n.star];
      const ChartPoint p = image_of(v, star.ra_hours, star.dec_degrees);
      const std::string text = upper(n.name);
      const double g = 10.0 * std::max(unit_of(v), 0.8);
      const double stroke = std::max(1.0, unit_of(v));
      const ChartPoint* expected = nullptr;
      const auto corners = star_name_corners(v, text, star.magnitude, p);
      for (const ChartPoint& k : corners) {
        const Box b = box_of(text, k, g, stroke);
        const bool free =
            inside_frame(b, v) &&
            std::none_of(scene.panels.begin(), scene.panels.end(),
                         [&](const LabelBox& pb) { return overlap(b, box_from(pb)); }) &&
            std::none_of(discs.begin(), discs.end(),
                         [&](const Disc& d) { return meets_disc(b, d.centre, d.radius_px); });
        if (free) {
          expected = &k;
          break;
        }
      }
      const auto placed = std::find_if(scene.labels.begin(), scene.labels.end(),
                                       [&](const PlacedLabel& l) { return l.text == text; });
      if (expected) {
        ASSERT_NE(placed, scene.labels.end()) << text << ", the brightest named star, dropped";
        EXPECT_TRUE(same_point(placed->top_left, *expected)) << text;
        ++names_seen;
      } else {
        EXPECT_EQ(placed, scene.labels.end()) << text;
      }
    }
    // Grid labels at a documented candidate of a crossing of their line.
    for (const PlacedLabel& label : scene.labels) {
      if (label.kind != LabelKind::kGridLabel) continue;
      ++grid_labels_seen;
      const std::string& t = label.text;
      bool meridian = false;
      double value = 0.0;
      ASSERT_TRUE(parse_grid_label(t, meridian, value)) << t;
      const auto corners = grid_label_corners(v, t, meridian, value);
      EXPECT_TRUE(std::any_of(corners.begin(), corners.end(),
                              [&](ChartPoint k) {
                                return std::fabs(k.x - label.top_left.x) < 0.05 &&
                                       std::fabs(k.y - label.top_left.y) < 0.05;
                              }))
          << t << " at (" << label.top_left.x << ", " << label.top_left.y << ")";
    }
  }
  // The views hold many labels of every kind.
  EXPECT_GT(labels_seen, 1500);
  EXPECT_GT(star_names_seen, 300);
  EXPECT_GT(grid_labels_seen, 600);
  EXPECT_GT(names_seen, 60);
}
