// SPDX-License-Identifier: MIT
#include "panel_layout.h"

#include <algorithm>
#include <cmath>

#include "star_marks.h"
#include "stroke_text.h"

namespace skychart {

// Sizes follow the shorter side, with u = 1 at 800 pixels, and most have a floor: at 400, 14 * u
// gives 7, raised to 8. The last value follows the chart's width instead.
PanelStyle panel_style(const ChartView& view) {
  const double u = std::min(view.width_px, view.height_px) / 800.0;
  return {std::max(6.0 * u, 2.0),  std::max(10.0 * u, 2.0), std::max(1.0, 1.6 * u),
          std::max(14.0 * u, 8.0), std::max(6.0 * u, 2.0),  32.0 * u,
          std::max(10.0 * u, 8.0), std::max(1.0, 1.1 * u),  star_half_size_px(-1.0, view.width_px)};
}

// The bar stands for an arc centred on the middle of the view. Half of it lies on each side, and
// the stereographic projection takes the tangent of half that angle, hence the quarter: 600
// arcminutes use tan(2.5 degrees).
double scale_bar_px(const ChartView& view, int arcmin) {
  return 2.0 * chart_scale_px(view) * std::tan(radians_from_degrees(arcmin / 60.0 / 4.0));
}

// Counts whole magnitudes from -1 up to the limit, capped at 6: a limit of 4.5 gives 4 + 2 = 6
// entries, one below -1 gives 0.
int legend_entry_count(double magnitude_limit) {
  return std::max(0, std::min(6, static_cast<int>(std::floor(magnitude_limit))) + 2);
}

// The compass is settled first, then the scale bar, then the legend, as each is fitted round those
// before it. A panel that does not fit stays unset.
PanelLayout layout_panels(const ChartView& view, const PanelRequest& request) {
  const PanelStyle s = panel_style(view);
  const double w = view.width_px, h = view.height_px;
  const double e = s.gap_px, p = s.padding_px;
  const double bottom = h - e;
  const double highest_top = 0.5 * h;
  PanelLayout layout;

  // The right end of the bottom row's room.
  double right = w - e;
  if (request.compass) {
    const double side = 2.0 * (s.arm_px + 1.4 * s.glyph_px + 0.5 * s.line_px) + 2.0 * p;
    const LabelBox box{w - e - side, bottom - side, w - e, bottom};
    if (box.x0 >= e && box.y0 >= highest_top) {
      layout.compass = box;
      right = box.x0 - e;
    }
  }

  if (request.scale_bar) {
    const double height = 1.6 * s.glyph_px + 2.0 * s.tick_px + s.line_px + 2.0 * p;
    for (const ScaleRung& rung : kScaleLadder) {
      const double bar = scale_bar_px(view, rung.arcmin);
      // The negated test also skips a NaN length.
      if (!(bar <= 0.25 * w) || bar < 4.0) continue;
      const double width =
          std::max(bar, stroke_text_width(rung.label, s.glyph_px)) + s.line_px + 2.0 * p;
      const LabelBox box{e, bottom - height, e + width, bottom};
      if (box.x1 <= right && box.y0 >= highest_top) {
        layout.scale_bar = PlacedScaleBar{box, rung, bar};
        break;
      }
    }
  }

  const int k = request.legend_entries;
  if (k > 0) {
    const double minus_one_px = stroke_text_width("-1", s.legend_glyph_px);
    const double natural = std::max(34.0 * std::max(w / 1200.0, std::min(w, h) / 800.0),
                                    minus_one_px + s.legend_glyph_px);
    const double least =
        std::max(2.0 * s.legend_mark_half_px, minus_one_px + s.legend_stroke_px) + 2.0;
    const double height =
        2.0 * s.legend_mark_half_px + 1.4 * s.legend_glyph_px + s.legend_stroke_px + 2.0 * p;
    const double left = layout.scale_bar ? layout.scale_bar->box.x1 + e : e;
    const double width = k * natural + 2.0 * p;
    // The first choice is the bottom row, beside the other panels at natural spacing.
    if (right - width >= left && bottom - height >= highest_top) {
      layout.legend = PlacedLegend{{right - width, bottom - height, right, bottom}, k, natural};
    } else {
      double row_bottom = bottom;
      if (layout.compass) row_bottom = std::min(row_bottom, layout.compass->y0 - e);
      if (layout.scale_bar) row_bottom = std::min(row_bottom, layout.scale_bar->box.y0 - e);
      // Above the other panels the full width is free, and entries may close up: w 200, e 2, p 2.5
      // and 8 entries allow 191 / 8 = 23.875 pixels each. Below `least` the legend is left out.
      const double spacing = std::min(natural, (w - 2.0 * e - 2.0 * p) / k);
      if (spacing >= least && row_bottom - height >= highest_top) {
        layout.legend = PlacedLegend{
            {w - e - k * spacing - 2.0 * p, row_bottom - height, w - e, row_bottom}, k, spacing};
      }
    }
  }
  return layout;
}

}  // namespace skychart
