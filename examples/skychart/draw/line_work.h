// SPDX-License-Identifier: MIT
// Lines as thin turned rectangles for the module's tesmor_rectangle, in the
// chart's pixel frame (y growing downwards), added to a batch in its
// current colour. The batch is drawn with a plain white texture.
#ifndef SKYCHART_LINE_WORK_H
#define SKYCHART_LINE_WORK_H

#include <functional>

#include "chart_view.h"
#include "quad_batch.h"

namespace skychart {

// A straight line from a to b, `width_px` wide. Skips lines with a
// non-finite end.
void draw_line(QuadBatch& batch, ChartPoint a, ChartPoint b, double width_px);

// A curve on the sky, given by a function from t in [0, 1] to a chart
// point, drawn as `steps` straight pieces. A piece is left out where the
// curve leaves the chart's neighbourhood, or jumps (passing behind the
// centre of view, where the projection runs off to infinity).
void draw_sky_curve(QuadBatch& batch, const ChartView& view,
                    const std::function<ChartPoint(double)>& curve, int steps, double width_px);

}  // namespace skychart

#endif  // SKYCHART_LINE_WORK_H
