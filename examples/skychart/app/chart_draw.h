// SPDX-License-Identifier: MIT
// Drawing a built chart into the current OpenGL context, in the pixel
// frame of the chart (origin top-left, y growing downwards).
#ifndef SKYCHART_CHART_DRAW_H
#define SKYCHART_CHART_DRAW_H

#include "chart_scene.h"
#include "quad_draw.h"

namespace skychart {

// Clears to the sky's colour and draws the scene: the line work beneath,
// the stars as soft squares whose light adds up, then the line work above.
void draw_chart_scene(const ChartScene& scene, const ChartTextures& textures);

// Builds the scene of `options` and draws it.
ChartCounts draw_sky_chart(const ChartOptions& options, const ChartData& data,
                           const SectorIndex& index, const ChartTextures& textures);

}  // namespace skychart

#endif  // SKYCHART_CHART_DRAW_H
