// SPDX-License-Identifier: MIT
#define GL_GLEXT_PROTOTYPES 1
#include "chart_draw.h"

#include <GL/glext.h>

#include "tesmor.h"

namespace skychart {

namespace {

// Line work and panels: the white texture, blended as lines.
void draw_line_quads(const QuadBatch& batch, const ChartTextures& textures) {
  // Texture and blending are set for each batch, because the star passes between the line passes
  // change both.
  glBindTexture(GL_TEXTURE_2D, textures.white);
  use_line_blending();
  draw_quad_batch(batch);
}

// Star sprites, added onto what is under them, tinted slightly blue.
void draw_star_sprites(const std::vector<PlacedStar>& stars, const ChartTextures& textures) {
  glBindTexture(GL_TEXTURE_2D, textures.star_sprite);
  // Colour adds to what is there, so overlapping stars grow brighter, while GL_ZERO, GL_ONE leaves
  // the picture's alpha as it was.
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE, GL_ZERO, GL_ONE);
  for (const PlacedStar& star : stars) {
    const double light = star.intensity;
    // Brightness is carried by the colour, with alpha fixed at 1: an intensity of 0.5 gives 0.46,
    // 0.48, 0.5.
    glColor4d(light * 0.92, light * 0.96, light, 1.0);
    tesmor_square(star.centre.x, star.centre.y, star.half_px);
  }
}

}  // namespace

void draw_chart_scene(const ChartScene& scene, const ChartTextures& textures) {
  glClearColor(0.01f, 0.015f, 0.045f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glEnable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);

  // The order decides what covers what: backing hides the sky's stars beneath it, so the legend's
  // stars must follow it.
  draw_line_quads(scene.under, textures);
  draw_star_sprites(scene.stars, textures);
  draw_line_quads(scene.backing, textures);
  draw_star_sprites(scene.legend_stars, textures);
  draw_line_quads(scene.over, textures);
}

// The scene lives only for this call, so each call builds it afresh and just the counts outlast
// it.
ChartCounts draw_sky_chart(const ChartOptions& options, const ChartData& data,
                           const SectorIndex& index, const ChartTextures& textures) {
  ChartScene scene;
  build_chart_scene(options, data, index, scene);
  draw_chart_scene(scene, textures);
  return scene.counts;
}

}  // namespace skychart
