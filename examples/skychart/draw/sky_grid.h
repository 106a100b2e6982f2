// SPDX-License-Identifier: MIT
// Lines of right ascension and declination on the chart, labelled where
// they meet its edges.
#ifndef SKYCHART_SKY_GRID_H
#define SKYCHART_SKY_GRID_H

#include <string>
#include <vector>

#include "chart_view.h"
#include "label_layout.h"
#include "quad_batch.h"

namespace skychart {

// Spacing of the grid lines, chosen from two ladders:
// - declination: the first of 1', 2', 5', 10', 15', 20', 30', 1, 2, 5, 10,
//   15, 20, 30 degrees that is at least a seventh of the field (30 degrees
//   when none is);
// - right ascension: the first of 5s, 10s, 15s, 20s, 30s, 1m, 2m, 5m, 10m,
//   15m, 20m, 30m, 1h, 2h, 3h, 4h, 6h whose arc (15 degrees an hour) is at
//   least a seventh of the field divided by c = sin(min(90, max(p, field /
//   4))) degrees, p the centre's angle from its nearer pole: meridians
//   crowd toward a pole (6h when none is).
// Lines stand at every whole multiple of their spacing that is in view:
// the equator and the 0h meridian whenever they are; never at a pole.
struct SkyGridSteps {
  int ra_seconds;  // between lines of right ascension, seconds of time
  int dec_arcmin;  // between lines of declination, arcminutes
};
SkyGridSteps sky_grid_steps(const ChartView& view);

// Label of a line, to the nearest second or arcminute: "6h", "6h30m",
// "6h30m20s" for right ascension; "+30°", "0°", "-15°", "+7°30'",
// "-0°05'" for declination.
std::string ra_label(double ra_hours);
std::string dec_label(double dec_degrees);

// Size and stroke of the labels and their gap from the edge and from the
// line, in pixels: glyphs 11 pixels tall on a chart whose shorter side is
// 800 (in proportion, but no smaller than 8.8), strokes 1.2 (no thinner
// than 1), the gap 4 (in proportion) but no less than the label margin, so
// that a label box against the edge stays inside the chart.
struct SkyGridLabelStyle {
  double glyph_px;
  double stroke_px;
  double gap_px;
};
SkyGridLabelStyle sky_grid_label_style(const ChartView& view);

// The candidate positions of the label of a line that meets the chart's
// nearest edge at `edge_point`, in order: just inside that edge, beside the
// line on one side (right of it along the top and bottom edges, below it
// along the left and right edges), then on the other (left of it, above
// it); `gap_px` from the edge and from the line.
std::vector<LabelCandidate> sky_grid_label_candidates(const ChartView& view, ChartPoint edge_point,
                                                      const std::string& text);

// Adds the lines to `lines`, and for each point where a line meets the
// chart's edge its label's candidates to `labels`: meridians first, then
// parallels, each from one end to the other.
void build_sky_grid(const ChartView& view, QuadBatch& lines,
                    std::vector<std::vector<LabelCandidate>>& labels);

}  // namespace skychart

#endif  // SKYCHART_SKY_GRID_H
