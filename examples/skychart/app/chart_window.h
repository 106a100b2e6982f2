// SPDX-License-Identifier: MIT
// The sky chart in a window (GLFW, through GLX on X11), drawn each frame
// with the same scene and drawing as the PNG files.
#ifndef SKYCHART_CHART_WINDOW_H
#define SKYCHART_CHART_WINDOW_H

#include "chart_options.h"
#include "chart_scene.h"
#include "sector_cull.h"

namespace skychart {

// Opens the window and runs until it is closed, Q or Esc is pressed, or
// options.frames frames are drawn. Returns the program's exit status.
int run_chart_window(const ChartOptions& options, const ChartData& data, const SectorIndex& index);

}  // namespace skychart

#endif  // SKYCHART_CHART_WINDOW_H
