// SPDX-License-Identifier: MIT
#include "chart_draw.h"

#include <cmath>

#include "line_work.h"
#include "offscreen_gl.h"
#include "stroke_text.h"
#include "tesmor.h"

namespace skychart {

namespace {

// Draws the chart with immediate OpenGL calls, from back to front: background, sector grid, stars,
// then compass and scale. draw_sky_chart sets the state the other steps rely on, with texturing
// and blending enabled and texture colours multiplied by the current colour. Each step then binds
// its own texture and blend function, so none depends on what the step before it left bound. A
// context must be current throughout, and the textures must have been made in it.
constexpr double kPi = 3.14159265358979323846;

// Line work keeps texturing on: a white texel times the current colour is that colour. Callers
// choose the colour themselves.
void use_line_texture(const ChartTextures& textures) {
  glBindTexture(GL_TEXTURE_2D, textures.white);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

// Unit vector on the chart from the image of a sky point toward the image
// of a point a little way off it; nothing if the two images coincide.
bool chart_direction(const ChartView& view, ChartPoint from, double ra_hours, double dec_degrees,
                     double& ux, double& uy) {
  const ChartPoint to = chart_position(view, ra_hours, dec_degrees);
  const double dx = to.x - from.x, dy = to.y - from.y;
  const double length = std::hypot(dx, dy);
  // The negated comparison also rejects a NaN length, and the second test rejects infinity. On
  // failure ux and uy keep their old values.
  if (!(length > 1e-9) || !std::isfinite(length)) return false;
  ux = dx / length;
  uy = dy / length;
  return true;
}

}  // namespace

ChartTextures make_chart_textures() {
  ChartTextures textures{};
  textures.star_sprite = tesmor_gl::make_star_sprite(64);
  const uint8_t white[4] = {255, 255, 255, 255};
  textures.white = tesmor_gl::make_texture_rgba(1, 1, white);
  return textures;
}

void draw_stars(const std::vector<PlacedStar>& placed, const ChartTextures& textures) {
  glBindTexture(GL_TEXTURE_2D, textures.star_sprite);
  // Source light is added without dimming what is there, so overlapping stars brighten each other
  // and their order does not matter. Intensity goes into the colour while alpha stays 1, leaving
  // the sprite to shape the falloff.
  glBlendFunc(GL_SRC_ALPHA, GL_ONE);
  for (const PlacedStar& star : placed) {
    const double light = star.intensity;
    glColor4d(light * 0.92, light * 0.96, light, 1.0);
    tesmor_square(star.centre.x, star.centre.y, star.half_px);
  }
}

void draw_grid_overlay(const ChartOptions& options, const ChartTextures& textures) {
  const ChartView& view = options.view;
  const int32_t n = options.grid.order;
  const double limit = options.grid.cap_limit_degrees;
  const double line_px = std::max(1.0, view.width_px / 1000.0);
  // Curves are cut into pieces of about half a degree, at least.
  const auto steps_for = [&](double degrees) {
    // A full parallel of 360 degrees gets 720 pieces, and a curve of 4 degrees or less still gets
    // 8.
    return std::max(8, static_cast<int>(std::ceil(degrees * 2.0)));
  };
  use_line_texture(textures);

  glColor4d(0.30, 0.45, 0.85, 0.55);
  // Column boundaries: meridians between the caps.
  for (int32_t c = 0; c < 2 * n; ++c) {
    // The 2n columns are 180 / n degrees wide, and 15 degrees make one hour: for n = 6, 30 degrees
    // or 2 hours apart.
    const double ra_hours = c * (180.0 / n) / 15.0;
    draw_sky_curve(
        view, [&](double t) { return chart_position(view, ra_hours, -limit + 2.0 * limit * t); },
        steps_for(2.0 * limit), line_px);
  }
  // Band boundaries: parallels at asin(k / n), outside the caps.
  for (int32_t k = 1 - n; k < n; ++k) {
    // Equal steps in the sine of declination give bands of equal area on the sphere. For n = 6, k
    // = 3 lies at asin(0.5) = 30 degrees. The loop stops short of k = -n and n, which would be the
    // poles, and the cast prevents integer division.
    const double dec = std::asin(static_cast<double>(k) / n) * 180.0 / kPi;
    if (std::fabs(dec) > limit) continue;
    draw_sky_curve(
        view, [&](double t) { return chart_position(view, 24.0 * t, dec); }, steps_for(360.0),
        line_px);
  }
  // Cap boundaries.
  if (limit < 90.0) {
    glColor4d(0.85, 0.55, 0.25, 0.6);
    for (const double dec : {limit, -limit}) {
      draw_sky_curve(
          view, [&](double t) { return chart_position(view, 24.0 * t, dec); }, steps_for(360.0),
          line_px);
    }
  }
}

void draw_compass_and_scale(const ChartOptions& options, const ChartTextures& textures) {
  const ChartView& view = options.view;
  const double unit = std::min(view.width_px, view.height_px) / 800.0;
  const double line_px = std::max(1.0, 1.6 * unit);
  const double glyph_px = 14.0 * unit;
  use_line_texture(textures);
  glColor4d(0.85, 0.80, 0.55, 0.9);

  // Compass: arms toward the sky's north and east where the compass stands,
  // found by projecting points a tenth of a degree away.
  const double arm_px = 45.0 * unit;
  const ChartPoint origin{view.width_px - 70.0 * unit, view.height_px - 70.0 * unit};
  const SkyPoint here = sky_position(view, origin);
  const double step_degrees = 0.1;
  const double cos_dec = std::cos(here.dec_degrees * kPi / 180.0);
  double nx = 0.0, ny = 0.0, ex = 0.0, ey = 0.0;
  const bool has_north =
      chart_direction(view, origin, here.ra_hours, here.dec_degrees + step_degrees, nx, ny);
  // Circles of declination shrink by cos(dec), so the step in right ascension grows to match: at
  // 60 degrees, 0.1 / (15 * 0.5) = 0.0133 hours. The cosine is tested first because the division
  // would blow up at a pole, where east has no direction; the arm is then left out.
  const bool has_east =
      cos_dec > 1e-6 &&
      chart_direction(view, origin, here.ra_hours + step_degrees / (15.0 * cos_dec),
                      here.dec_degrees, ex, ey);
  const auto arm = [&](double ux, double uy, const char* label) {
    const ChartPoint tip{origin.x + ux * arm_px, origin.y + uy * arm_px};
    draw_line(origin, tip, line_px);
    const double w = stroke_text_width(label, glyph_px);
    // The label is centred beyond the tip along the arm, then shifted by half its size because
    // text is placed by its top-left corner.
    const ChartPoint centre{origin.x + ux * (arm_px + 0.9 * glyph_px),
                            origin.y + uy * (arm_px + 0.9 * glyph_px)};
    draw_stroke_text(label, {centre.x - 0.5 * w, centre.y - 0.5 * glyph_px}, glyph_px, line_px);
  };
  if (has_north) arm(nx, ny, "N");
  if (has_east) arm(ex, ey, "E");

  // Scale bar: the length of a 10 degree arc through the centre of view.
  const double bar_px = 2.0 * chart_scale_px(view) * std::tan(2.5 * kPi / 180.0);
  // In a very wide or very narrow field the bar would be a speck or nearly fill the chart, so it
  // is omitted.
  if (bar_px >= 4.0 && bar_px <= 0.8 * view.width_px) {
    const ChartPoint left{30.0 * unit, view.height_px - 40.0 * unit};
    const ChartPoint right{left.x + bar_px, left.y};
    const double tick = 6.0 * unit;
    draw_line(left, right, line_px);
    draw_line({left.x, left.y - tick}, {left.x, left.y + tick}, line_px);
    draw_line({right.x, right.y - tick}, {right.x, right.y + tick}, line_px);
    const char* label = "10o";
    const double w = stroke_text_width(label, glyph_px);
    draw_stroke_text(label, {0.5 * (left.x + right.x) - 0.5 * w, left.y - tick - 1.6 * glyph_px},
                     glyph_px, line_px);
  }
}

ChartCounts draw_sky_chart(const ChartOptions& options, const std::vector<Star>& stars,
                           const SectorIndex& index, const ChartTextures& textures) {
  glClearColor(0.01f, 0.015f, 0.045f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glEnable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);

  if (options.grid_overlay) draw_grid_overlay(options, textures);
  ChartCounts counts;
  const std::vector<uint32_t> chosen = stars_to_place(options, stars, index);
  std::vector<PlacedStar> placed;
  counts.stars_looked_at = chosen.size();
  // Three counts narrow step by step: stars chosen by culling, those projected, and those left in
  // placed to be drawn.
  counts.stars_projected = place_stars(options, stars, chosen, placed);
  counts.stars_drawn = placed.size();
  draw_stars(placed, textures);
  if (options.compass) draw_compass_and_scale(options, textures);
  return counts;
}

}  // namespace skychart
