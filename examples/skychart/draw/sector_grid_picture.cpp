// SPDX-License-Identifier: MIT
#include "sector_grid_picture.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "line_work.h"
#include "stroke_text.h"
#include "tesmor.h"

namespace skychart {

namespace {

constexpr double kTilePx = 2.0;  // side of the shading tiles on the picture

double rad(double degrees) { return degrees * kPi / 180.0; }

// Cosine of the angle from the globe's centre point to a point.
double cos_from_centre(const GlobeView& globe, double lon_degrees, double lat_degrees) {
  const double lat0 = rad(globe.centre_lat_degrees), lat = rad(lat_degrees);
  return std::sin(lat0) * std::sin(lat) +
         std::cos(lat0) * std::cos(lat) * std::cos(rad(lon_degrees - globe.centre_lon_degrees));
}

// A few stops of a dark-blue to yellow ramp.
std::array<double, 3> ramp(double t) {
  static constexpr double stops[][3] = {{0.18, 0.05, 0.33},
                                        {0.20, 0.30, 0.55},
                                        {0.13, 0.55, 0.55},
                                        {0.35, 0.75, 0.38},
                                        {0.95, 0.88, 0.20}};
  const double x = std::clamp(t, 0.0, 1.0) * 4.0;
  const int i = std::min(3, static_cast<int>(x));
  const double f = x - i;
  std::array<double, 3> c{};
  for (int k = 0; k < 3; ++k) c[k] = stops[i][k] + (stops[i + 1][k] - stops[i][k]) * f;
  return c;
}

// The sphere point whose image is the picture point `p`, by the inverse of
// the equal-area projection; false outside the globe's disc.
bool sphere_point(const GlobeView& globe, ChartPoint p, double& lon_degrees, double& lat_degrees) {
  const double big_r = globe.disc_radius_px / std::sqrt(2.0);                 // the sphere's radius
  const double x = p.x - globe.disc_centre.x, y = globe.disc_centre.y - p.y;  // y up
  const double rho = std::hypot(x, y);
  if (rho > globe.disc_radius_px) return false;
  const double lat0 = rad(globe.centre_lat_degrees);
  if (rho == 0.0) {
    lon_degrees = globe.centre_lon_degrees;
    lat_degrees = globe.centre_lat_degrees;
    return true;
  }
  const double c = 2.0 * std::asin(std::min(1.0, rho / (2.0 * big_r)));
  const double sin_c = std::sin(c), cos_c = std::cos(c);
  const double lat =
      std::asin(std::clamp(cos_c * std::sin(lat0) + y * sin_c * std::cos(lat0) / rho, -1.0, 1.0));
  const double lon =
      std::atan2(x * sin_c, rho * std::cos(lat0) * cos_c - y * std::sin(lat0) * sin_c);
  lat_degrees = lat * 180.0 / kPi;
  lon_degrees = std::fmod(globe.centre_lon_degrees + lon * 180.0 / kPi + 360.0, 360.0);
  if (lon_degrees >= 360.0) lon_degrees = 0.0;
  return true;
}

void fill_globe(QuadBatch& batch, const SectorGrid& grid, const GlobeView& globe) {
  // The disc tiled with squares kTilePx on a side, each in the shade of the
  // sector under its centre.
  const double r = globe.disc_radius_px;
  const int tiles = static_cast<int>(std::ceil(r / kTilePx));
  for (int j = -tiles; j < tiles; ++j) {
    for (int i = -tiles; i < tiles; ++i) {
      const ChartPoint p{globe.disc_centre.x + (i + 0.5) * kTilePx,
                         globe.disc_centre.y + (j + 0.5) * kTilePx};
      double lon = 0.0, lat = 0.0;
      if (!sphere_point(globe, p, lon, lat)) continue;
      const auto shade =
          sector_shade(grid, tesmor_getsect(lon, lat, grid.cap_limit_degrees, grid.order));
      batch.colour = {shade[0], shade[1], shade[2], 1.0};
      batch.add_square(p.x, p.y, 0.5 * kTilePx);
    }
  }
}

void outline_globe(QuadBatch& batch, const SectorGrid& grid, const GlobeView& globe,
                   double line_px) {
  const int32_t n = grid.order;
  const double limit = grid.cap_limit_degrees;
  const auto visible_curve = [&](auto point_at, int steps) {
    for (int i = 0; i < steps; ++i) {
      double lon0, lat0, lon1, lat1;
      point_at(static_cast<double>(i) / steps, lon0, lat0);
      point_at(static_cast<double>(i + 1) / steps, lon1, lat1);
      if (!on_near_side(globe, lon0, lat0) || !on_near_side(globe, lon1, lat1)) continue;
      draw_line(batch, globe_position(globe, lon0, lat0), globe_position(globe, lon1, lat1),
                line_px);
    }
  };
  const double lat_top = std::min(limit, 90.0);
  for (int32_t c = 0; c < 2 * n; ++c) {
    const double lon = c * (180.0 / n);
    visible_curve(
        [&](double t, double& lo, double& la) {
          lo = lon;
          la = -lat_top + 2.0 * lat_top * t;
        },
        360);
  }
  for (int32_t k = 1 - n; k < n; ++k) {
    const double lat = std::asin(static_cast<double>(k) / n) * 180.0 / kPi;
    if (std::fabs(lat) > limit) continue;
    visible_curve(
        [&](double t, double& lo, double& la) {
          lo = 360.0 * t;
          la = lat;
        },
        720);
  }
  if (limit < 90.0) {
    for (const double lat : {limit, -limit}) {
      visible_curve(
          [&](double t, double& lo, double& la) {
            lo = 360.0 * t;
            la = lat;
          },
          720);
    }
  }
  // The rim of the disc.
  const ChartPoint c = globe.disc_centre;
  const double r = globe.disc_radius_px;
  for (int i = 0; i < 360; ++i) {
    const double a0 = rad(i), a1 = rad(i + 1);
    draw_line(batch, {c.x + r * std::cos(a0), c.y + r * std::sin(a0)},
              {c.x + r * std::cos(a1), c.y + r * std::sin(a1)}, line_px);
  }
}

// Each sector's number at the image of its middle, where the sector shows
// large enough on this globe to hold it.
void label_globe(QuadBatch& batch, const SectorGrid& grid, const GlobeView& globe, double line_px) {
  const int32_t count = sector_number_count(grid);
  const double glyph_px = std::max(8.0, globe.disc_radius_px / 22.0);
  for (int32_t number = 0; number < count; ++number) {
    const auto box = sector_box(grid, number);
    if (!box) continue;
    double lon = 0.5 * (box->ra_low_degrees + box->ra_high_degrees);
    double lat = 0.5 * (box->dec_low_degrees + box->dec_high_degrees);
    const bool cap = number == 0 || number == count - 1;
    if (number == 0) lat = 90.0;
    if (number == count - 1) lat = -90.0;
    if (cos_from_centre(globe, lon, lat) < 0.05) {
      // The middle is behind this globe's rim: label the middle of the part
      // that shows instead; for a cap, halfway from its limit to its pole,
      // on the globe's central meridian.
      if (cap) {
        lon = globe.centre_lon_degrees;
        lat = 0.5 * (lat + (lat > 0.0 ? grid.cap_limit_degrees : -grid.cap_limit_degrees));
      } else {
        double first = NAN, last = NAN;
        for (int k = 0; k <= 32; ++k) {
          const double l =
              box->ra_low_degrees + (box->ra_high_degrees - box->ra_low_degrees) * k / 32.0;
          if (cos_from_centre(globe, l, lat) < 0.1) continue;
          if (std::isnan(first)) first = l;
          last = l;
        }
        if (std::isnan(first)) continue;
        lon = 0.5 * (first + last);
      }
    }
    if (cos_from_centre(globe, lon, lat) < 0.05) continue;
    // Size of the sector's image, from the images of its corners.
    const ChartPoint a = globe_position(globe, box->ra_low_degrees, box->dec_low_degrees);
    const ChartPoint b = globe_position(globe, box->ra_high_degrees, box->dec_high_degrees);
    const ChartPoint mid_low = globe_position(globe, lon, box->dec_low_degrees);
    const ChartPoint mid_high = globe_position(globe, lon, box->dec_high_degrees);
    const double across = std::hypot(a.x - b.x, a.y - b.y);
    const double tall = std::hypot(mid_low.x - mid_high.x, mid_low.y - mid_high.y);
    const std::string text = std::to_string(number);
    const double w = stroke_text_width(text, glyph_px);
    if (number != 0 && number != count - 1 && (across < 1.6 * w || tall < 2.0 * glyph_px)) continue;
    const ChartPoint p = globe_position(globe, lon, lat);
    draw_stroke_text(batch, text, {p.x - 0.5 * w, p.y - 0.5 * glyph_px}, glyph_px, line_px);
  }
}

}  // namespace

std::array<GlobeView, 2> globe_layout(int width_px, int height_px) {
  const double radius = 0.46 * std::min(0.5 * width_px, static_cast<double>(height_px));
  const double cy = 0.5 * height_px;
  return {GlobeView{0.0, 90.0, {0.25 * width_px, cy}, radius},
          GlobeView{45.0, 0.0, {0.75 * width_px, cy}, radius}};
}

ChartPoint globe_position(const GlobeView& globe, double lon_degrees, double lat_degrees) {
  // Lambert's azimuthal equal-area projection about the globe's centre
  // point, on a sphere of radius r / sqrt 2 so that the near hemisphere
  // fills the disc of radius r; north toward smaller y at the centre and
  // growing longitude toward growing x, as the module's projection has it.
  const double big_r = globe.disc_radius_px / std::sqrt(2.0);
  const double lat0 = rad(globe.centre_lat_degrees), lat = rad(lat_degrees);
  const double dlon = rad(lon_degrees - globe.centre_lon_degrees);
  const double cos_c =
      std::sin(lat0) * std::sin(lat) + std::cos(lat0) * std::cos(lat) * std::cos(dlon);
  const double k = std::sqrt(2.0 / std::max(1.0 + cos_c, 1e-300));
  const double x = big_r * k * std::cos(lat) * std::sin(dlon);
  const double y =
      big_r * k *
      (std::cos(lat0) * std::sin(lat) - std::sin(lat0) * std::cos(lat) * std::cos(dlon));
  return {globe.disc_centre.x + x, globe.disc_centre.y - y};
}

bool on_near_side(const GlobeView& globe, double lon_degrees, double lat_degrees) {
  return cos_from_centre(globe, lon_degrees, lat_degrees) >= -1e-9;
}

std::array<double, 3> sector_shade(const SectorGrid& grid, int32_t number) {
  const int32_t last = sector_number_count(grid) - 1;
  auto c = ramp(static_cast<double>(number) / last);
  if (number != 0 && number != last) {
    const int32_t parity =
        (tesmor_getcol(number, grid.order) + tesmor_getrow(number, grid.order)) % 2;
    const double f = parity ? 1.0 : 0.72;
    for (double& v : c) v *= f;
  }
  return c;
}

void draw_sector_grid_picture(const SectorGrid& grid, int width_px, int height_px,
                              const ChartTextures& textures) {
  glClearColor(0.06f, 0.06f, 0.08f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glEnable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  use_line_blending();
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glBindTexture(GL_TEXTURE_2D, textures.white);

  const double line_px = std::max(1.0, std::min(width_px, height_px) / 450.0);
  QuadBatch batch;
  for (const GlobeView& globe : globe_layout(width_px, height_px)) {
    fill_globe(batch, grid, globe);
    batch.colour = {0.02, 0.02, 0.03, 0.9};
    outline_globe(batch, grid, globe, line_px);
    batch.colour = {1.0, 1.0, 1.0, 0.95};
    label_globe(batch, grid, globe, line_px);
  }
  draw_quad_batch(batch);
}

}  // namespace skychart
