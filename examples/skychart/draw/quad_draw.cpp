// SPDX-License-Identifier: MIT
#define GL_GLEXT_PROTOTYPES 1
#include "quad_draw.h"

#include <GL/glext.h>

#include "offscreen_gl.h"
#include "tesmor.h"

namespace skychart {

// Prepares the textures and blend state that line work needs, and replays a batch as module calls.
// draw_quad_batch sets only the colour, so texture and blending must be in place before it runs.
ChartTextures make_chart_textures() {
  ChartTextures textures{};
  textures.star_sprite = tesmor_gl::make_star_sprite(64);
  const uint8_t white[4] = {255, 255, 255, 255};
  textures.white = tesmor_gl::make_texture_rgba(1, 1, white);
  return textures;
}

void draw_quad_batch(const QuadBatch& batch) {
  for (const Quad& q : batch.quads) {
    glColor4d(q.colour.r, q.colour.g, q.colour.b, q.colour.a);
    if (q.square) {
      tesmor_square(q.x, q.y, q.half_w);
    } else {
      tesmor_rectangle(q.x, q.y, q.half_w, q.half_h, q.angle_degrees);
    }
  }
}

void use_line_blending() {
  // Zero times source plus one times destination keeps the alpha already there.
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
}

}  // namespace skychart
