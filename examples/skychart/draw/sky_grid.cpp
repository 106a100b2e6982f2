// SPDX-License-Identifier: MIT
#include "sky_grid.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <vector>

#include "line_work.h"
#include "stroke_text.h"

namespace skychart {

namespace {

// Turns a view into lines of right ascension and declination and gathers the places where their
// labels may stand. build_sky_grid takes the spacings from sky_grid_steps, lists the meridians and
// parallels as GridLine values cut to a circle about the centre of view, and then passes each to
// the curve drawing and to label_crossings, both of which sample it through point_on. Lines go
// into the caller's batch and label candidates into the caller's vector, and neither is cleared
// here. The step, label and style functions keep no state between calls.
double unit_px(const ChartView& view) { return std::min(view.width_px, view.height_px) / 800.0; }

bool inside(const ChartView& view, ChartPoint p) {
  return p.x >= 0.0 && p.x <= view.width_px && p.y >= 0.0 && p.y <= view.height_px;
}

bool finite(ChartPoint p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// A grid line: a meridian (fixed right ascension) or a parallel.
struct GridLine {
  bool meridian;
  double value;     // hours or degrees
  // A parallel's ends may lie outside 0 to 24 hours: centred on 1h with a spread of 3h it runs
  // from -2 to 4, so that `from` stays below `to` across 0h.
  double from, to;  // the other coordinate's range sampled: degrees or hours
};

ChartPoint point_on(const ChartView& view, const GridLine& line, double t) {
  const double other = line.from + (line.to - line.from) * t;
  return line.meridian ? chart_position(view, line.value, other)
                       : chart_position(view, other, line.value);
}

// Label candidates where the line crosses the chart's border: each piece
// of the curve with one end inside and one outside is bisected to the
// crossing.
void label_crossings(const ChartView& view, const GridLine& line, int steps,
                     const std::string& text, std::vector<std::vector<LabelCandidate>>& labels) {
  // A longer step between two samples counts as a jump in the projection, not a piece of the line,
  // and gets no label. On an 800 by 600 chart the limit is 250 pixels.
  const double longest = 0.25 * std::hypot(view.width_px, view.height_px);
  ChartPoint previous = point_on(view, line, 0.0);
  for (int i = 1; i <= steps; ++i) {
    const double t1 = static_cast<double>(i) / steps;
    const ChartPoint next = point_on(view, line, t1);
    const bool piece = finite(previous) && finite(next) &&
                       std::hypot(next.x - previous.x, next.y - previous.y) < longest;
    if (piece && inside(view, previous) != inside(view, next)) {
      // Whichever way the line crosses, in_t stays at a point inside the chart and out_t at one
      // outside. Thirty halvings shrink the gap to about a billionth of a step, and a midpoint
      // with a NaN coordinate counts as outside.
      double in_t = inside(view, previous) ? t1 - 1.0 / steps : t1;
      double out_t = inside(view, previous) ? t1 : t1 - 1.0 / steps;
      for (int k = 0; k < 30; ++k) {
        const double mid = 0.5 * (in_t + out_t);
        (inside(view, point_on(view, line, mid)) ? in_t : out_t) = mid;
      }
      labels.push_back(sky_grid_label_candidates(view, point_on(view, line, in_t), text));
    }
    previous = next;
  }
}

}  // namespace

SkyGridSteps sky_grid_steps(const ChartView& view) {
  static constexpr int kDecArcmin[] = {1, 2, 5, 10, 15, 20, 30, 60, 120, 300, 600, 900, 1200, 1800};
  static constexpr int kRaSeconds[] = {5,   10,   15,   20,   30,   60,    120,   300,  600,
                                       900, 1200, 1800, 3600, 7200, 10800, 14400, 21600};
  const double wanted_arcmin = 60.0 * view.fov_degrees / 7.0;
  int dec_arcmin = kDecArcmin[std::size(kDecArcmin) - 1];
  for (const int s : kDecArcmin) {
    // The first rung large enough wins, so both ladders must ascend. A field of 60 degrees wants
    // 514.3 arcminutes and gets 600, which is 10 degrees.
    if (s >= wanted_arcmin) {
      dec_arcmin = s;
      break;
    }
  }
  const double from_pole_degrees = 90.0 - std::fabs(view.centre_dec_degrees);
  // The floor of a quarter of the field keeps this divisor above zero when the view is centred on
  // a pole. At declination 60 with a field of 20 degrees it is sin 30 = 0.5, so 171.4 wanted
  // arcminutes become 1371 seconds and the 30m rung is taken.
  const double crowding = std::sin(
      radians_from_degrees(std::min(90.0, std::max(from_pole_degrees, view.fov_degrees / 4.0))));
  // A second of time is a quarter of an arcminute.
  const double wanted_seconds = 4.0 * wanted_arcmin / crowding;
  int ra_seconds = kRaSeconds[std::size(kRaSeconds) - 1];
  for (const int s : kRaSeconds) {
    if (s >= wanted_seconds) {
      ra_seconds = s;
      break;
    }
  }
  return {ra_seconds, dec_arcmin};
}

std::string ra_label(double ra_hours) {
  // The remainder is taken after rounding, so a value just under 24 hours reads "0h" and not
  // "24h".
  const long total = std::lround(ra_hours * 3600.0) % (24 * 3600);
  const long hours = total / 3600, minutes = total / 60 % 60, seconds = total % 60;
  char text[48];
  if (seconds != 0) {
    std::snprintf(text, sizeof text, "%ldh%02ldm%02lds", hours, minutes, seconds);
  } else if (minutes != 0) {
    std::snprintf(text, sizeof text, "%ldh%02ldm", hours, minutes);
  } else {
    std::snprintf(text, sizeof text, "%ldh", hours);
  }
  return text;
}

std::string dec_label(double dec_degrees) {
  const long total = std::lround(dec_degrees * 60.0);
  const long magnitude = std::labs(total);
  // The sign comes from the rounded total, so -0.004 degrees reads as a plain zero. It is printed
  // apart from the magnitude because whole degrees of 0 could not carry it.
  const char* sign = total > 0 ? "+" : total < 0 ? "-" : "";
  char text[48];
  if (magnitude % 60 != 0) {
    std::snprintf(text, sizeof text, "%s%ld\xc2\xb0%02ld'", sign, magnitude / 60, magnitude % 60);
  } else {
    std::snprintf(text, sizeof text, "%s%ld\xc2\xb0", sign, magnitude / 60);
  }
  return text;
}

SkyGridLabelStyle sky_grid_label_style(const ChartView& view) {
  const double unit = unit_px(view);
  // Legible on small charts too.
  const double stroke = std::max(1.0, 1.2 * unit);
  return {11.0 * std::max(unit, 0.8), stroke, std::max(4.0 * unit, label_margin_px(stroke))};
}

std::vector<LabelCandidate> sky_grid_label_candidates(const ChartView& view, ChartPoint edge_point,
                                                      const std::string& text) {
  // Bound by position: reordering the fields of SkyGridLabelStyle would silently swap these
  // values.
  const auto [glyph, stroke, gap] = sky_grid_label_style(view);
  const double w = view.width_px, h = view.height_px;
  const double text_w = stroke_text_width(text, glyph);
  // Which edge: the nearest one.
  const double to_edge[4] = {edge_point.y, h - edge_point.y, edge_point.x, w - edge_point.x};
  // The order of to_edge must match the cases below. On a tie, as in a corner, the earlier edge
  // wins.
  const int edge = static_cast<int>(std::min_element(to_edge, to_edge + 4) - to_edge);
  const double x = edge_point.x, y = edge_point.y;
  switch (edge) {
    case 0:  // top
      return {{text, {x + gap, gap}}, {text, {x - gap - text_w, gap}}};
    case 1:  // bottom
      return {{text, {x + gap, h - gap - glyph}}, {text, {x - gap - text_w, h - gap - glyph}}};
    case 2:  // left
      return {{text, {gap, y + gap}}, {text, {gap, y - gap - glyph}}};
    default:  // right
      return {{text, {w - gap - text_w, y + gap}}, {text, {w - gap - text_w, y - gap - glyph}}};
  }
}

void build_sky_grid(const ChartView& view, QuadBatch& lines,
                    std::vector<std::vector<LabelCandidate>>& labels) {
  const double unit = unit_px(view);
  const double line_px = std::max(1.0, 1.0 * unit);
  const SkyGridSteps steps = sky_grid_steps(view);
  const double ra_step_hours = steps.ra_seconds / 3600.0;
  const double dec_step_degrees = steps.dec_arcmin / 60.0;
  // Sampled only within the circle about the centre that holds the chart.
  const double radius = angle_within_px(view, half_diagonal_px(view) + 2.0);
  const double radius_degrees = std::min(180.0, degrees_from_radians(radius));
  const double step_degrees = std::clamp(view.fov_degrees / 60.0, 0.05, 2.0);
  const double dec0 = view.centre_dec_degrees;
  const double sin_dec0 = std::sin(radians_from_degrees(dec0));
  const double cos_dec0 = std::cos(radians_from_degrees(dec0));
  const double dec_from = std::max(-90.0, dec0 - radius_degrees);
  const double dec_to = std::min(90.0, dec0 + radius_degrees);

  std::vector<GridLine> grid;
  // Meridians: every one when the circle holds a pole, else those within
  // the circle's spread in right ascension, asin(sin r / cos dec0).
  const long meridians = 24L * 3600L / steps.ra_seconds;
  // Each right ascension step divides the day exactly, so these indices go once round the sky.
  long first = 0, last = meridians - 1;
  // Here the circle is clear of both poles, so cos_dec0 is above zero. At declination 60 with a
  // radius of 15 degrees the spread is asin(0.2588 / 0.5), about 2.08 hours.
  if (std::fabs(dec0) + radius_degrees < 90.0) {
    const double spread_hours =
        degrees_from_radians(std::asin(std::min(1.0, std::sin(radius) / cos_dec0))) / 15.0;
    first = static_cast<long>(std::floor((view.centre_ra_hours - spread_hours) / ra_step_hours));
    last = static_cast<long>(std::ceil((view.centre_ra_hours + spread_hours) / ra_step_hours));
    // More indices than meridians would add the same line, and its labels, twice.
    if (last - first + 1 > meridians) last = first + meridians - 1;
  }
  for (long i = first; i <= last; ++i) {
    // The remainder of a negative index is negative in C++, hence the second addition: with 24
    // meridians, -2 becomes 22.
    const long k = ((i % meridians) + meridians) % meridians;
    grid.push_back({true, static_cast<double>(k * steps.ra_seconds) / 3600.0, dec_from, dec_to});
  }
  // Parallels: the whole multiples of the step between the circle's
  // declinations, short of the poles.
  const long short_of_pole = (90L * 60L - 1) / steps.dec_arcmin;
  // With a step of 1800 arcminutes short_of_pole is 5399 / 1800 = 2, so the outermost parallels
  // stand at 60 degrees, not at the poles.
  const long lowest =
      std::max(-short_of_pole, static_cast<long>(std::ceil(dec_from / dec_step_degrees)));
  const long highest =
      std::min(short_of_pole, static_cast<long>(std::floor(dec_to / dec_step_degrees)));
  for (long k = lowest; k <= highest; ++k) {
    const double dec = static_cast<double>(k * steps.dec_arcmin) / 60.0;
    // Right ascensions of the parallel within the circle: all of them when
    // the circle holds the pole on that side, none when it misses it.
    const double sin_dec = std::sin(radians_from_degrees(dec));
    const double cos_dec = std::cos(radians_from_degrees(dec));
    const double denominator = cos_dec * cos_dec0;
    double spread_hours = 12.0;
    // With the centre at a pole the denominator vanishes and the parallel keeps its full 12 hours
    // either way. Otherwise c is the cosine of the hour angle at which the parallel meets the
    // circle, and at -1 or below the whole parallel lies within it.
    if (denominator > 1e-12) {
      const double c = (std::cos(std::min(radius, kPi)) - sin_dec * sin_dec0) / denominator;
      if (c > 1.0) continue;
      if (c > -1.0) spread_hours = degrees_from_radians(std::acos(c)) / 15.0 + 0.1;
    }
    // The margin of 0.1 hour added above must not carry a parallel past a full turn, where it
    // would overlap itself.
    spread_hours = std::min(spread_hours, 12.0);
    grid.push_back(
        {false, dec, view.centre_ra_hours - spread_hours, view.centre_ra_hours + spread_hours});
  }

  for (const GridLine& line : grid) {
    // Hours become degrees at 15 to the hour, so both kinds of line are divided by the same step.
    const double span_degrees = line.meridian ? line.to - line.from : (line.to - line.from) * 15.0;
    const int pieces = std::max(8, static_cast<int>(std::ceil(span_degrees / step_degrees)));
    lines.colour = {0.30, 0.62, 0.52, 0.55};
    draw_sky_curve(
        lines, view, [&](double t) { return point_on(view, line, t); }, pieces, line_px);
    const std::string text = line.meridian ? ra_label(line.value) : dec_label(line.value);
    label_crossings(view, line, pieces, text, labels);
  }
}

}  // namespace skychart
