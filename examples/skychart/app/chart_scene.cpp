// SPDX-License-Identifier: MIT
#include "chart_scene.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

#include "line_work.h"
#include "panel_layout.h"
#include "sky_grid.h"
#include "star_marks.h"
#include "stroke_text.h"

namespace skychart {

namespace {

double unit_px(const ChartView& view) { return std::min(view.width_px, view.height_px) / 800.0; }

// Lettering shrinks with the chart, but no further than stays legible.
double text_unit_px(const ChartView& view) { return std::max(unit_px(view), 0.8); }

// Names are lettered in capitals (the font keeps h, m and s small for times).
std::string capitals(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

struct Vector3 {
  double x, y, z;
};

Vector3 unit_vector(double ra_hours, double dec_degrees) {
  const double ra = radians_from_degrees(ra_hours * 15.0);
  const double dec = radians_from_degrees(dec_degrees);
  return {std::cos(dec) * std::cos(ra), std::cos(dec) * std::sin(ra), std::sin(dec)};
}

double angle_between(const Vector3& a, const Vector3& b) {
  const double cross =
      std::hypot(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
  return std::atan2(cross, a.x * b.x + a.y * b.y + a.z * b.z);
}

SkyPoint sky_point(const Vector3& v) {
  double ra_hours = degrees_from_radians(std::atan2(v.y, v.x)) / 15.0;
  if (ra_hours < 0.0) ra_hours += 24.0;
  return {ra_hours, degrees_from_radians(std::atan2(v.z, std::hypot(v.x, v.y)))};
}

bool on_chart(const ChartView& view, ChartPoint p) {
  return std::isfinite(p.x) && std::isfinite(p.y) && p.x >= 0.0 && p.x <= view.width_px &&
         p.y >= 0.0 && p.y <= view.height_px;
}

// Unit vector on the chart from the image of a sky point toward the image
// of a point a little way off it; nothing if the two images coincide.
bool chart_direction(const ChartView& view, ChartPoint from, double ra_hours, double dec_degrees,
                     double& ux, double& uy) {
  const ChartPoint to = chart_position(view, ra_hours, dec_degrees);
  const double dx = to.x - from.x, dy = to.y - from.y;
  const double length = std::hypot(dx, dy);
  if (!(length > 1e-9) || !std::isfinite(length)) return false;
  ux = dx / length;
  uy = dy / length;
  return true;
}

void add_grid_overlay(const ChartOptions& options, QuadBatch& batch) {
  const ChartView& view = options.view;
  const int32_t n = options.grid.order;
  const double limit = options.grid.cap_limit_degrees;
  const double line_px = std::max(1.0, view.width_px / 1000.0);
  // Curves are cut into pieces of about half a degree, at least.
  const auto steps_for = [&](double degrees) {
    return std::max(8, static_cast<int>(std::ceil(degrees * 2.0)));
  };
  batch.colour = {0.30, 0.45, 0.85, 0.55};
  // Column boundaries: meridians between the caps.
  for (int32_t c = 0; c < 2 * n; ++c) {
    const double ra_hours = c * (180.0 / n) / 15.0;
    draw_sky_curve(
        batch, view,
        [&](double t) { return chart_position(view, ra_hours, -limit + 2.0 * limit * t); },
        steps_for(2.0 * limit), line_px);
  }
  // Band boundaries: parallels at asin(k / n), outside the caps.
  for (int32_t k = 1 - n; k < n; ++k) {
    const double dec = degrees_from_radians(std::asin(static_cast<double>(k) / n));
    if (std::fabs(dec) > limit) continue;
    draw_sky_curve(
        batch, view, [&](double t) { return chart_position(view, 24.0 * t, dec); },
        steps_for(360.0), line_px);
  }
  // Cap boundaries.
  if (limit < 90.0) {
    batch.colour = {0.85, 0.55, 0.25, 0.6};
    for (const double dec : {limit, -limit}) {
      draw_sky_curve(
          batch, view, [&](double t) { return chart_position(view, 24.0 * t, dec); },
          steps_for(360.0), line_px);
    }
  }
}

// Figure segments as great-circle arcs, each cut into pieces short enough
// to follow the projection's curvature. A segment is culled when even its
// nearer end is farther from the centre than the chart's reach plus half
// the segment (every point of an arc lies within half its length of an
// end).
void add_figures(const ChartOptions& options, const ChartData& data, QuadBatch& lines,
                 std::vector<std::vector<LabelCandidate>>& names, std::size_t& segments_looked_at) {
  const ChartView& view = options.view;
  const double unit = unit_px(view);
  const double line_px = std::max(1.0, 1.3 * unit);
  const double piece_radians = radians_from_degrees(std::clamp(view.fov_degrees / 40.0, 0.05, 3.0));
  const double reach = angle_within_px(view, half_diagonal_px(view) + line_px);
  const Vector3 centre = unit_vector(view.centre_ra_hours, view.centre_dec_degrees);
  lines.colour = {0.33, 0.48, 0.80, 0.75};
  for (const Constellation& figure : data.figures) {
    Vector3 sum{0.0, 0.0, 0.0};
    for (const auto& [first, second] : figure.segments) {
      const Star& a = data.stars[first];
      const Star& b = data.stars[second];
      const Vector3 va = unit_vector(a.ra_hours, a.dec_degrees);
      const Vector3 vb = unit_vector(b.ra_hours, b.dec_degrees);
      sum = {sum.x + va.x + vb.x, sum.y + va.y + vb.y, sum.z + va.z + vb.z};
      const double length = angle_between(va, vb);
      if (options.cull && reach < kPi &&
          std::min(angle_between(centre, va), angle_between(centre, vb)) - 0.5 * length > reach) {
        continue;
      }
      ++segments_looked_at;
      const int pieces = std::max(1, static_cast<int>(std::ceil(length / piece_radians)));
      const double sin_length = std::sin(length);
      draw_sky_curve(
          lines, view,
          [&](double t) {
            // Spherical interpolation from a to b.
            const double wa =
                sin_length > 1e-12 ? std::sin((1.0 - t) * length) / sin_length : 1.0 - t;
            const double wb = sin_length > 1e-12 ? std::sin(t * length) / sin_length : t;
            const SkyPoint p =
                sky_point({wa * va.x + wb * vb.x, wa * va.y + wb * vb.y, wa * va.z + wb * vb.z});
            return chart_position(view, p.ra_hours, p.dec_degrees);
          },
          pieces, line_px);
    }
    // The name at the middle of the figure's stars, where that is on the chart.
    const SkyPoint middle = sky_point(sum);
    const ChartPoint p = chart_position(view, middle.ra_hours, middle.dec_degrees);
    if (!on_chart(view, p)) continue;
    names.push_back(constellation_name_candidates(view, figure, p));
  }
}

// The named stars in view, brightest first: no fainter than the magnitude
// limit, their images on the chart and not under a panel; at most `count`
// of them.
std::vector<const StarName*> named_stars_in_view(const ChartOptions& options, const ChartData& data,
                                                 const std::vector<LabelBox>& panels,
                                                 std::size_t count) {
  std::vector<const StarName*> chosen;
  for (const StarName& name : data.names) {
    if (chosen.size() >= count) break;
    const Star& star = data.stars[name.star];
    if (star.magnitude > options.magnitude_limit) continue;
    const ChartPoint p = chart_position(options.view, star.ra_hours, star.dec_degrees);
    if (!on_chart(options.view, p)) continue;
    if (std::any_of(panels.begin(), panels.end(), [&](const LabelBox& b) {
          return p.x > b.x0 && p.x < b.x1 && p.y > b.y0 && p.y < b.y1;
        })) {
      continue;
    }
    chosen.push_back(&name);
  }
  // The file lists the names brightest first; keep ties as they come.
  std::stable_sort(chosen.begin(), chosen.end(), [&](const StarName* a, const StarName* b) {
    return data.stars[a->star].magnitude < data.stars[b->star].magnitude;
  });
  return chosen;
}

// Star names, brightest first, each kept off the discs of the stars no
// fainter than the faintest star named.
void add_star_names(const ChartOptions& options, const ChartData& data,
                    const std::vector<LabelBox>& panels, const std::vector<uint32_t>& looked_at,
                    LabelLayout& layout) {
  const ChartView& view = options.view;
  const LabelStyle style = star_name_style(view);
  const std::vector<const StarName*> named =
      named_stars_in_view(options, data, panels, static_cast<std::size_t>(options.star_names));
  if (named.empty()) return;
  const double names_limit = data.stars[named.back()->star].magnitude;
  // The stars looked at hold every star whose mark reaches the chart.
  for (const uint32_t i : looked_at) {
    const Star& star = data.stars[i];
    if (star.magnitude > names_limit) continue;
    layout.add_star_disc(chart_position(view, star.ra_hours, star.dec_degrees),
                         star_disc_radius_px(star.magnitude, view.width_px));
  }
  for (const StarName* name : named) {
    const Star& star = data.stars[name->star];
    const ChartPoint p = chart_position(view, star.ra_hours, star.dec_degrees);
    layout.place(LabelKind::kStarName,
                 star_name_candidates(view, capitals(name->name), star.magnitude, p),
                 style.glyph_px, style.stroke_px);
  }
}

// The compass in its box: arms from its centre toward the sky's north and
// east there, found by projecting points a tenth of a degree away.
void add_compass(const ChartView& view, const LabelBox& box, QuadBatch& batch) {
  const PanelStyle s = panel_style(view);
  const ChartPoint origin{0.5 * (box.x0 + box.x1), 0.5 * (box.y0 + box.y1)};
  const SkyPoint here = sky_position(view, origin);
  const double step_degrees = 0.1;
  const double cos_dec = std::cos(radians_from_degrees(here.dec_degrees));
  double nx = 0.0, ny = 0.0, ex = 0.0, ey = 0.0;
  const bool has_north =
      chart_direction(view, origin, here.ra_hours, here.dec_degrees + step_degrees, nx, ny);
  const bool has_east =
      cos_dec > 1e-6 &&
      chart_direction(view, origin, here.ra_hours + step_degrees / (15.0 * cos_dec),
                      here.dec_degrees, ex, ey);
  const auto arm = [&](double ux, double uy, const char* label) {
    const ChartPoint tip{origin.x + ux * s.arm_px, origin.y + uy * s.arm_px};
    draw_line(batch, origin, tip, s.line_px);
    const double w = stroke_text_width(label, s.glyph_px);
    const double reach = s.arm_px + 0.9 * s.glyph_px;
    const ChartPoint centre{origin.x + ux * reach, origin.y + uy * reach};
    draw_stroke_text(batch, label, {centre.x - 0.5 * w, centre.y - 0.5 * s.glyph_px}, s.glyph_px,
                     s.line_px);
  };
  if (has_north) arm(nx, ny, "N");
  if (has_east) arm(ex, ey, "E");
}

// The scale bar in its box: the label centred over the bar and its ticks.
void add_scale_bar(const ChartView& view, const PlacedScaleBar& scale, QuadBatch& batch) {
  const PanelStyle s = panel_style(view);
  const double centre_x = 0.5 * (scale.box.x0 + scale.box.x1);
  const double label_w = stroke_text_width(scale.rung.label, s.glyph_px);
  const double y = scale.box.y0 + s.padding_px + 1.6 * s.glyph_px + s.tick_px + 0.5 * s.line_px;
  const ChartPoint left{centre_x - 0.5 * scale.bar_px, y};
  const ChartPoint right{centre_x + 0.5 * scale.bar_px, y};
  draw_line(batch, left, right, s.line_px);
  draw_line(batch, {left.x, y - s.tick_px}, {left.x, y + s.tick_px}, s.line_px);
  draw_line(batch, {right.x, y - s.tick_px}, {right.x, y + s.tick_px}, s.line_px);
  draw_stroke_text(batch, scale.rung.label,
                   {centre_x - 0.5 * label_w, scale.box.y0 + s.padding_px + 0.5 * s.line_px},
                   s.glyph_px, s.line_px);
}

// The legend's marks and magnitudes, one a cell, marks on one line.
void add_legend(const ChartView& view, const PlacedLegend& legend, std::vector<PlacedStar>& stars,
                QuadBatch& labels) {
  const PanelStyle s = panel_style(view);
  labels.colour = {0.75, 0.78, 0.85, 0.9};
  const double marks_y = legend.box.y0 + s.padding_px + s.legend_mark_half_px;
  const double text_top = legend.box.y0 + s.padding_px + 2.0 * s.legend_mark_half_px +
                          0.4 * s.legend_glyph_px + 0.5 * s.legend_stroke_px;
  for (int i = 0; i < legend.entries; ++i) {
    const int magnitude = i - 1;
    const double x = legend.box.x0 + s.padding_px + (i + 0.5) * legend.spacing_px;
    // Each mark centred on a pixel, so that no two differ by where they
    // fall between pixels.
    stars.push_back({{std::floor(x) + 0.5, std::floor(marks_y) + 0.5},
                     star_half_size_px(magnitude, view.width_px),
                     star_intensity(magnitude)});
    const std::string text = std::to_string(magnitude);
    const double w = stroke_text_width(text, s.legend_glyph_px);
    draw_stroke_text(labels, text, {x - 0.5 * w, text_top}, s.legend_glyph_px, s.legend_stroke_px);
  }
}

// The panels the options ask for, laid out, drawn and their boxes listed.
void add_panels(const ChartOptions& options, ChartScene& scene) {
  const ChartView& view = options.view;
  const PanelRequest request{options.compass, options.compass,
                             options.legend ? legend_entry_count(options.magnitude_limit) : 0};
  scene.panel_layout = layout_panels(view, request);
  const PanelLayout& layout = scene.panel_layout;
  scene.over.colour = {0.85, 0.80, 0.55, 0.9};
  if (layout.compass) {
    add_compass(view, *layout.compass, scene.over);
    scene.panels.push_back(*layout.compass);
  }
  if (layout.scale_bar) {
    add_scale_bar(view, *layout.scale_bar, scene.over);
    scene.panels.push_back(layout.scale_bar->box);
  }
  if (layout.legend) {
    add_legend(view, *layout.legend, scene.legend_stars, scene.over);
    scene.panels.push_back(layout.legend->box);
  }
}

// Dark backings under the panels, drawn over the sky and its stars.
void add_backings(const std::vector<LabelBox>& panels, QuadBatch& backing) {
  backing.colour = {0.0, 0.0, 0.0, 0.88};
  for (const LabelBox& b : panels) {
    backing.add_rectangle(0.5 * (b.x0 + b.x1), 0.5 * (b.y0 + b.y1), 0.5 * (b.x1 - b.x0),
                          0.5 * (b.y1 - b.y0), 0.0);
  }
}

}  // namespace

LabelStyle star_name_style(const ChartView& view) {
  return {10.0 * text_unit_px(view), std::max(1.0, unit_px(view))};
}

LabelStyle constellation_name_style(const ChartView& view) {
  return {11.0 * text_unit_px(view), std::max(1.0, 1.1 * unit_px(view))};
}

std::vector<LabelCandidate> star_name_candidates(const ChartView& view, const std::string& text,
                                                 double magnitude, ChartPoint star) {
  const LabelStyle style = star_name_style(view);
  const double g = style.glyph_px;
  const double w = stroke_text_width(text, g);
  const double o = star_disc_radius_px(magnitude, view.width_px) +
                   std::max(4.0 * unit_px(view), label_margin_px(style.stroke_px) + 1.0);
  return {{text, {star.x + o, star.y - 0.5 * g}},
          {text, {star.x - o - w, star.y - 0.5 * g}},
          {text, {star.x - 0.5 * w, star.y - o - g}},
          {text, {star.x - 0.5 * w, star.y + o}}};
}

std::vector<LabelCandidate> constellation_name_candidates(const ChartView& view,
                                                          const Constellation& figure,
                                                          ChartPoint middle) {
  const double g = constellation_name_style(view).glyph_px;
  const std::string name = capitals(figure.name);
  const std::string abbreviation = capitals(figure.abbreviation);
  const double w = stroke_text_width(name, g);
  const double wa = stroke_text_width(abbreviation, g);
  const double top = middle.y - 0.5 * g;
  return {{name, {middle.x - 0.5 * w, top}},
          {name, {middle.x - 0.5 * w, top - 1.5 * g}},
          {name, {middle.x - 0.5 * w, top + 1.5 * g}},
          {abbreviation, {middle.x - 0.5 * wa, top}}};
}

void build_chart_scene(const ChartOptions& options, const ChartData& data, const SectorIndex& index,
                       ChartScene& scene) {
  const ChartView& view = options.view;
  scene.under.quads.clear();
  scene.backing.quads.clear();
  scene.over.quads.clear();
  scene.legend_stars.clear();
  scene.panels.clear();
  scene.labels.clear();
  scene.counts = {};

  // The panels first: every label keeps clear of them.
  add_panels(options, scene);
  add_backings(scene.panels, scene.backing);

  if (options.grid_overlay) add_grid_overlay(options, scene.under);
  std::vector<std::vector<LabelCandidate>> grid_labels, constellation_names;
  if (options.sky_grid) build_sky_grid(view, scene.under, grid_labels);
  if (options.figures) {
    add_figures(options, data, scene.under, constellation_names, scene.counts.segments_looked_at);
  }

  const StarSelection selection = star_selection(options);
  const std::vector<uint32_t> chosen = stars_to_place(selection, data.stars, index);
  scene.counts.stars_looked_at = chosen.size();
  scene.counts.stars_projected = place_stars(selection, data.stars, chosen, scene.stars);
  scene.counts.stars_drawn = scene.stars.size();

  // Labels by priority: star names, constellation names, grid labels.
  LabelLayout layout(view.width_px, view.height_px);
  for (const LabelBox& panel : scene.panels) layout.add_panel(panel);
  if (options.star_names > 0) add_star_names(options, data, scene.panels, chosen, layout);
  const LabelStyle names = constellation_name_style(view);
  for (const auto& candidates : constellation_names) {
    layout.place(LabelKind::kConstellationName, candidates, names.glyph_px, names.stroke_px);
  }
  const SkyGridLabelStyle grid = sky_grid_label_style(view);
  for (const auto& candidates : grid_labels) {
    layout.place(LabelKind::kGridLabel, candidates, grid.glyph_px, grid.stroke_px);
  }
  scene.labels = layout.placed();
  draw_placed_labels(scene.labels, scene.over);
}

}  // namespace skychart
