// SPDX-License-Identifier: MIT
// How the window's input moves the view, and how the view is reported: no
// window system here, so that the rules can be tested on their own.
#ifndef SKYCHART_WINDOW_VIEW_H
#define SKYCHART_WINDOW_VIEW_H

#include <string>

#include "chart_options.h"
#include "chart_view.h"

namespace skychart {

// Dragging from `from` to `to` (pixels) moves the sky with the pointer: the
// new centre is the sky point that stood at the chart's centre minus the
// drag, on the view as it was when the drag began.
ChartView dragged_view(const ChartView& start, ChartPoint from, ChartPoint to);

// Each notch of the wheel away from the user zooms in by a factor of 1.25
// (toward the user, out), the field kept within kMinFovDegrees to
// kMaxFovDegrees, the range --fov takes.
inline constexpr double kZoomPerNotch = 1.25;
double zoomed_fov_degrees(double fov_degrees, double notches);

// "skychart: RA 5h42.0m, Dec +2.0°, field 60.0°".
std::string window_title(const ChartView& view);

// One line for --print-view, every number in full:
// "view ra=... dec=... fov=... sky-grid=0 grid=0 figures=1 names=30 legend=1".
std::string view_report(const ChartOptions& options);

}  // namespace skychart

#endif  // SKYCHART_WINDOW_VIEW_H
