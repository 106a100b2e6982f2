// SPDX-License-Identifier: MIT
// The chart's documented rules, worked out here for the tests without the
// code under test: the stroke font's advances, label boxes, star marks and
// their discs, the sky convention through the module's own projection, and
// the bundled data read once.
#ifndef SKYCHART_TESTS_CHART_ORACLE_H
#define SKYCHART_TESTS_CHART_ORACLE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "chart_scene.h"
#include "math_constants.h"
#include "sky_figures.h"
#include "star_catalog.h"
#include "tesmor.h"

namespace chart_oracle {

using skychart::ChartPoint;
using skychart::ChartView;

using tesmor_support::kPi;

inline double rad(double degrees) { return degrees * kPi / 180.0; }

// Advance widths of the stroke font, in units of a cell 6 tall, as its
// header documents them; spacing 1.4 between glyphs.
inline double glyph_width_units(char c) {
  if (c >= '0' && c <= '9') return 3.6;
  switch (c) {
    case 'E':
    case 'F':
    case 'J':
      return 3.6;
    case 'I':
      return 2.0;
    case 'L':
      return 3.4;
    case 'M':
      return 4.6;
    case 'O':
    case 'Q':
    case 'V':
      return 4.2;
    case 'W':
      return 5.0;
    case 'h':
      return 3.4;
    case 'm':
      return 4.4;
    case 's':
      return 3.0;
    case '+':
      return 3.6;
    case '-':
      return 3.0;
    case '.':
    case '\'':
      return 0.8;
    default:
      break;
  }
  if (c >= 'A' && c <= 'Z') return 4.0;
  return 2.4;  // space, the degree sign and anything unknown
}

inline double text_width_px(const std::string& text, double glyph_px) {
  double units = 0.0;
  int glyphs = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\xc2' && i + 1 < text.size() && text[i + 1] == '\xb0') ++i;  // UTF-8 degree sign
    if (c >= 'a' && c <= 'z' && c != 'h' && c != 'm' && c != 's') {
      c = static_cast<char>(c - 'a' + 'A');
    }
    units += glyph_width_units(c);
    ++glyphs;
  }
  if (glyphs > 0) units += 1.4 * (glyphs - 1);
  return units * glyph_px / 6.0;
}

struct Box {
  double x0, y0, x1, y1;
};

inline Box box_from(const skychart::LabelBox& b) { return {b.x0, b.y0, b.x1, b.y1}; }

// The documented label box: the text's rectangle grown by the stroke width
// plus 2.
inline Box box_of(const std::string& text, ChartPoint corner, double glyph_px, double stroke_px) {
  const double m = stroke_px + 2.0;
  return {corner.x - m, corner.y - m, corner.x + text_width_px(text, glyph_px) + m,
          corner.y + glyph_px + m};
}

inline bool overlap(const Box& a, const Box& b) {
  return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

inline bool inside_frame(const Box& b, const ChartView& v) {
  return b.x0 >= 0 && b.y0 >= 0 && b.x1 <= v.width_px && b.y1 <= v.height_px;
}

inline bool contains(const Box& outer, double x0, double y0, double x1, double y1) {
  const double e = 1e-9;
  return x0 >= outer.x0 - e && y0 >= outer.y0 - e && x1 <= outer.x1 + e && y1 <= outer.y1 + e;
}

inline double unit_of(const ChartView& v) { return std::min(v.width_px, v.height_px) / 800.0; }

// The sky convention: minus the right ascension is the module's longitude.
inline ChartPoint image_of(const ChartView& v, double ra_hours, double dec_degrees) {
  ChartPoint p{};
  tesmor_stereo(-rad(ra_hours * 15.0), rad(dec_degrees), -rad(v.centre_ra_hours * 15.0),
                rad(v.centre_dec_degrees), rad(v.fov_degrees), 0.5 * v.width_px, 0.5 * v.height_px,
                &p.x, &p.y);
  return p;
}

inline bool on_chart(const ChartView& v, ChartPoint p) {
  return std::isfinite(p.x) && std::isfinite(p.y) && p.x >= 0 && p.x <= v.width_px && p.y >= 0 &&
         p.y <= v.height_px;
}

// A star's mark: half side (1.5 + 0.42 d + 0.13 d^2) width / 1200, d = 8 - m
// (no less than 0); its disc 0.6 times that.
inline double star_half_px(double magnitude, int width_px) {
  const double d = std::max(0.0, 8.0 - magnitude);
  return (1.5 + 0.42 * d + 0.13 * d * d) * width_px / 1200.0;
}
inline double disc_radius_px(double magnitude, int width_px) {
  return 0.6 * star_half_px(magnitude, width_px);
}

// True when the box's interior meets the disc's.
inline bool meets_disc(const Box& b, ChartPoint c, double radius_px) {
  const double dx = std::max({b.x0 - c.x, 0.0, c.x - b.x1});
  const double dy = std::max({b.y0 - c.y, 0.0, c.y - b.y1});
  return dx * dx + dy * dy < radius_px * radius_px;
}

inline std::string upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

inline const skychart::ChartData& bundled() {
  static const skychart::ChartData data = [] {
    skychart::ChartData d;
    std::string error;
    EXPECT_TRUE(skychart::load_star_catalog(SKYCHART_STARS, d.stars, error)) << error;
    EXPECT_TRUE(skychart::load_constellations(SKYCHART_FIGURES, d.stars, d.figures, error))
        << error;
    EXPECT_TRUE(skychart::load_star_names(SKYCHART_NAMES, d.stars, d.names, error)) << error;
    return d;
  }();
  return data;
}

// The named stars in view, brightest first, at most `count`: no fainter
// than the magnitude limit, their images on the chart and not under a
// panel. The catalogue's own order is kept among equal magnitudes.
inline std::vector<const skychart::StarName*> named_in_view(
    const ChartView& v, const skychart::ChartData& data, double magnitude_limit,
    const std::vector<skychart::LabelBox>& panels, size_t count) {
  std::vector<const skychart::StarName*> in_view;
  for (const skychart::StarName& n : data.names) {
    const skychart::Star& star = data.stars[n.star];
    const ChartPoint p = image_of(v, star.ra_hours, star.dec_degrees);
    if (star.magnitude > magnitude_limit || !on_chart(v, p)) continue;
    if (std::any_of(panels.begin(), panels.end(), [&](const skychart::LabelBox& b) {
          return p.x > b.x0 && p.x < b.x1 && p.y > b.y0 && p.y < b.y1;
        })) {
      continue;
    }
    in_view.push_back(&n);
  }
  std::stable_sort(in_view.begin(), in_view.end(), [&](const auto* a, const auto* b) {
    return data.stars[a->star].magnitude < data.stars[b->star].magnitude;
  });
  if (in_view.size() > count) in_view.resize(count);
  return in_view;
}

// Discs of the stars no fainter than `limit`: centre and radius.
struct Disc {
  ChartPoint centre;
  double radius_px;
  const skychart::Star* star;
};
inline std::vector<Disc> discs_to(const ChartView& v, const skychart::ChartData& data,
                                  double limit) {
  std::vector<Disc> discs;
  for (const skychart::Star& s : data.stars) {
    if (s.magnitude > limit) continue;
    const ChartPoint p = image_of(v, s.ra_hours, s.dec_degrees);
    if (std::isfinite(p.x) && std::isfinite(p.y)) {
      discs.push_back({p, disc_radius_px(s.magnitude, v.width_px), &s});
    }
  }
  return discs;
}

}  // namespace chart_oracle

#endif  // SKYCHART_TESTS_CHART_ORACLE_H
