// SPDX-License-Identifier: MIT
// Where the chart's panels stand: the compass, the scale bar and the
// magnitude legend, along the bottom of the frame, so that they never
// overlap one another or leave the frame.
//
// Sizes, in pixels, with u = min(width, height) / 800:
// - padding p = max(6u, 2) inside each panel's box; gap e = max(10u, 2)
//   between panels and between a panel and the frame's edge;
// - the compass's and scale bar's lines L = max(1, 1.6u) wide, their
//   lettering g = max(14u, 8) tall with strokes L;
// - compass: a square of side 2 (a + 1.4g + L/2) + 2p, arms a = 32u long
//   from its centre toward the sky's north and east there, "N" and "E"
//   centred 0.9g beyond the arms' tips, so that they fit whichever way the
//   arms point;
// - scale bar: its label ("10°", "30'") centred over a bar b long with
//   ticks t = max(6u, 2) above and below its ends; the box max(b, w) + L +
//   2p wide, w the label's width, and 1.6g + 2t + L + 2p tall;
// - legend: k cells s wide, one for each whole magnitude from -1 to 6 no
//   fainter than the magnitude limit (none when the limit is brighter than
//   -1), each a star's mark of that magnitude, the size that the chart
//   gives such a star, over the magnitude, lettered gl = max(10u, 8) tall
//   with strokes sl = max(1, 1.1u). The box is k s + 2p wide and 2h + 1.4gl
//   + sl + 2p tall, h the half side of the mark of magnitude -1; each mark
//   is centred on the pixel under the point p + h below the box's top in
//   the middle of its cell. Its natural spacing s0 = max(34 max(width /
//   1200, u), w(-1) + gl), w(-1) the width of "-1"; shrunk, no less than
//   max(2h, w(-1) + sl) + 2.
//
// The scale bar shows the longest rung of the ladder 10°, 5°, 2°, 1°, 30',
// 10', 5', 1' whose bar is at most a quarter of the frame's width and at
// least 4 pixels long, and whose box fits (below). A rung's bar is the
// length on the chart of an arc of its angle centred on the centre of
// view: 2 S tan(angle / 4), S = chart_scale_px().
//
// Placement, by priority: the compass, then the scale bar, then the legend.
// Each box stands at least e from the frame's edges and no higher than the
// middle of the frame (its top at height / 2 or below); a panel that does
// not fit is left out and the panels after it are placed as if it were not
// there.
// 1. The compass in the bottom-right corner.
// 2. The scale bar in the bottom-left corner, ending at least e left of the
//    compass (or of the right edge's gap e without one): the longest rung
//    that fits.
// 3. The legend at its natural spacing in the bottom row, ending e left of
//    the compass (or at the right edge's gap without one) and starting at
//    least e right of the scale bar (or at the left edge's gap without
//    one). Where it does not fit there, in a row of its own ending at the
//    right edge's gap, its bottom e above the highest box of the bottom row
//    (on the bottom row without one), its spacing shrunk as far as the
//    width needs.
// All boxes of the bottom row stand on one line, e above the bottom edge;
// the middle of the bottom edge, under the centre of view, is the last
// place to fill.
#ifndef SKYCHART_PANEL_LAYOUT_H
#define SKYCHART_PANEL_LAYOUT_H

#include <optional>
#include <string>

#include "chart_view.h"
#include "label_layout.h"

namespace skychart {

// The panels' sizes on a chart, pixels (see above).
struct PanelStyle {
  double padding_px;
  double gap_px;
  double line_px;
  double glyph_px;  // compass letters and the scale bar's label
  double tick_px;
  double arm_px;
  double legend_glyph_px;
  double legend_stroke_px;
  double legend_mark_half_px;  // h: the mark of magnitude -1
};
PanelStyle panel_style(const ChartView& view);

// A rung of the scale bar's ladder.
struct ScaleRung {
  int arcmin;
  const char* label;
};
inline constexpr ScaleRung kScaleLadder[] = {
    {600, "10\xc2\xb0"}, {300, "5\xc2\xb0"}, {120, "2\xc2\xb0"}, {60, "1\xc2\xb0"},
    {30, "30'"},         {10, "10'"},        {5, "5'"},          {1, "1'"}};

// Length on the chart of an arc of `arcmin` centred on the centre of view.
double scale_bar_px(const ChartView& view, int arcmin);

// How many magnitudes the legend shows: the whole ones from -1 to 6 no
// fainter than `magnitude_limit`.
int legend_entry_count(double magnitude_limit);

// Which panels the chart asks for.
struct PanelRequest {
  bool compass;
  bool scale_bar;
  int legend_entries;  // 0 for no legend
};

struct PlacedScaleBar {
  LabelBox box;
  ScaleRung rung;
  double bar_px;
};

struct PlacedLegend {
  LabelBox box;
  int entries;
  double spacing_px;
};

struct PanelLayout {
  std::optional<LabelBox> compass;
  std::optional<PlacedScaleBar> scale_bar;
  std::optional<PlacedLegend> legend;
};

PanelLayout layout_panels(const ChartView& view, const PanelRequest& request);

}  // namespace skychart

#endif  // SKYCHART_PANEL_LAYOUT_H
