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

struct SkyGridSteps {
  double ra_hours;     // between lines of right ascension
  double dec_degrees;  // between lines of declination
};

// Steps that put about seven lines across the chart each way; lines of
// right ascension are spaced more widely near a pole, where they crowd.
SkyGridSteps sky_grid_steps(const ChartView& view);

// Label of a line: "6h", "6h30m" for right ascension; "+30°", "0°", "-15°"
// for declination.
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
