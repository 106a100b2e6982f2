// SPDX-License-Identifier: MIT
// Lines of right ascension and declination on the chart, labelled where
// they meet its edges.
#ifndef SKYCHART_SKY_GRID_H
#define SKYCHART_SKY_GRID_H

#include <string>
#include <vector>

#include "chart_view.h"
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

// Size of the labels and their gap from the edge and from the line, in
// pixels.
struct SkyGridLabelStyle {
  double glyph_px;
  double gap_px;
};
SkyGridLabelStyle sky_grid_label_style(const ChartView& view);

// Where a label goes for a line that meets the chart's edge at `edge_point`
// (a point on the border): just inside the edge, beside the line (to its
// right along the top and bottom edges, below it along the left and right
// edges). The top-left corner of the label's box.
ChartPoint sky_grid_label_corner(const ChartView& view, ChartPoint edge_point,
                                 double text_width_px);

// Adds the lines to `lines` and their labels to `labels`. Labels whose box
// would cross a rectangle of `keep_clear` (x0, y0, x1, y1), or a label put
// down before, are left out.
struct ClearBox {
  double x0, y0, x1, y1;
};
void build_sky_grid(const ChartView& view, std::vector<ClearBox> keep_clear, QuadBatch& lines,
                    QuadBatch& labels);

}  // namespace skychart

#endif  // SKYCHART_SKY_GRID_H
