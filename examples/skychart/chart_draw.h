// SPDX-License-Identifier: MIT
// Drawing the star chart into the current OpenGL context, in the pixel
// frame of the chart (origin top-left, y growing downwards).
#ifndef SKYCHART_CHART_DRAW_H
#define SKYCHART_CHART_DRAW_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include <GL/gl.h>

#include "chart_options.h"
#include "sector_cull.h"
#include "star_catalog.h"
#include "star_placement.h"

namespace skychart {

// Textures the drawing uses; made once per context.
struct ChartTextures {
  GLuint star_sprite;  // soft round star
  GLuint white;        // one white pixel, for line work
};
ChartTextures make_chart_textures();

struct ChartCounts {
  std::size_t stars_looked_at = 0;  // after culling
  std::size_t stars_projected = 0;  // bright enough, placed with tesmor_stereo
  std::size_t stars_drawn = 0;      // whose square touches the chart
};

// Draws placed stars as soft squares, their light adding up.
void draw_stars(const std::vector<PlacedStar>& placed, const ChartTextures& textures);

// Band and column boundaries of the sector grid, and the cap boundaries.
void draw_grid_overlay(const ChartOptions& options, const ChartTextures& textures);

// A compass (north and east arms) in the lower right corner and a 10 degree
// scale bar in the lower left.
void draw_compass_and_scale(const ChartOptions& options, const ChartTextures& textures);

// The whole chart: background, overlay, stars, compass.
ChartCounts draw_sky_chart(const ChartOptions& options, const std::vector<Star>& stars,
                           const SectorIndex& index, const ChartTextures& textures);

}  // namespace skychart

#endif  // SKYCHART_CHART_DRAW_H
