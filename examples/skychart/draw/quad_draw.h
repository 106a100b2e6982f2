// SPDX-License-Identifier: MIT
// Drawing quads into the current OpenGL context with the module, in the
// pixel frame of the picture (origin top-left, y growing downwards).
#ifndef SKYCHART_QUAD_DRAW_H
#define SKYCHART_QUAD_DRAW_H

#include <GL/gl.h>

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

}  // namespace skychart

#endif  // SKYCHART_QUAD_DRAW_H
