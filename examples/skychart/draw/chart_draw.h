// SPDX-License-Identifier: MIT
// Drawing a built chart into the current OpenGL context, in the pixel
// frame of the chart (origin top-left, y growing downwards).
#ifndef SKYCHART_CHART_DRAW_H
#define SKYCHART_CHART_DRAW_H

#include <GL/gl.h>

#include "chart_scene.h"
#include "quad_batch.h"

namespace skychart {

// Textures the drawing uses; made once per context.
struct ChartTextures {
  GLuint star_sprite;  // soft round star
  GLuint white;        // one white pixel, for line work
};
ChartTextures make_chart_textures();

// Draws the quads in order with the module's tesmor_square and
// tesmor_rectangle, each in its colour, with the texture and blending the
// caller has set.
void draw_quad_batch(const QuadBatch& batch);

// Sets the blending of line work: over what is there, leaving the
// framebuffer's alpha at 1 so that the picture stays opaque.
void use_line_blending();

// Clears to the sky's colour and draws the scene: the line work beneath,
// the stars as soft squares whose light adds up, then the line work above.
void draw_chart_scene(const ChartScene& scene, const ChartTextures& textures);

// Builds the scene of `options` and draws it.
ChartCounts draw_sky_chart(const ChartOptions& options, const ChartData& data,
                           const SectorIndex& index, const ChartTextures& textures);

}  // namespace skychart

#endif  // SKYCHART_CHART_DRAW_H
