// SPDX-License-Identifier: MIT
// A picture of the whole sector grid: the sphere seen from above the north
// pole and from above the equator, side by side, each sector shaded by its
// number and outlined. Each globe is drawn in Lambert's azimuthal
// equal-area projection, so that sectors of equal area on the sphere have
// equal areas on the picture. The sphere is seen from outside here, so
// longitude grows toward the right (the module's own orientation).
#ifndef SKYCHART_SECTOR_GRID_PICTURE_H
#define SKYCHART_SECTOR_GRID_PICTURE_H

#include <array>
#include <cstdint>

#include "chart_view.h"
#include "quad_draw.h"
#include "sector_cull.h"

namespace skychart {

// One of the two globes: its disc on the picture and the point of the
// sphere at the disc's centre.
struct GlobeView {
  double centre_lon_degrees;
  double centre_lat_degrees;
  ChartPoint disc_centre;
  double disc_radius_px;
};

// The north-pole globe on the left, the equator globe on the right.
std::array<GlobeView, 2> globe_layout(int width_px, int height_px);

// Where a point of the sphere lands on the picture (equal-area: the near
// hemisphere fills the disc, a point at angle c from the centre lands
// r sqrt 2 sin(c / 2) from its middle), and whether it is on the visible
// hemisphere of that globe.
ChartPoint globe_position(const GlobeView& globe, double lon_degrees, double lat_degrees);
bool on_near_side(const GlobeView& globe, double lon_degrees, double lat_degrees);

// Colour of a sector number, RGB from 0 to 1: a ramp from the north cap to
// the south cap by number, lighter and darker in a checkerboard of rows
// and columns so that neighbours stand apart.
std::array<double, 3> sector_shade(const SectorGrid& grid, int32_t number);

void draw_sector_grid_picture(const SectorGrid& grid, int width_px, int height_px,
                              const ChartTextures& textures);

}  // namespace skychart

#endif  // SKYCHART_SECTOR_GRID_PICTURE_H
