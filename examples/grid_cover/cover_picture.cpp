// SPDX-License-Identifier: MIT
// tesmor_grid_picture: draws the sector grid of order 8 with caps at 75
// degrees on a Mollweide (equal-area) map of the whole sphere, and the
// covers of two cones: 10 degrees about Betelgeuse and 14 degrees about a
// point near the north cap, across longitude 0. Every pixel pair is a
// tesmor_square, coloured by the sector tesmor_getsect gives its centre; the
// cones' edges are drawn as small squares. Longitude grows to the left, as
// on the sky seen from inside.
//
// usage: tesmor_grid_picture OUTPUT.png
// The picture is written beside OUTPUT.png and renamed onto it when whole.
#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "offscreen_gl.h"
#include "pi.h"
#include "png_io.h"
#include "tesmor.h"
#include "tesmor_grid.h"

namespace {

using tesmor::kPi;
constexpr int kWidth = 960;
constexpr int kHeight = 480;
constexpr int32_t kOrder = 8;
constexpr double kLimitDeg = 75.0;
constexpr double kCentreLonDeg = 0.0;

struct Cone {
  double lon_deg, lat_deg, radius_deg;
  uint8_t rgb[3];
};
const Cone kCones[] = {{88.79, 7.41, 10.0, {236, 140, 40}}, {350.0, 62.0, 14.0, {70, 130, 200}}};

// Mollweide: x in [-2 sqrt 2, 2 sqrt 2], y in [-sqrt 2, sqrt 2] across the
// picture, centred on longitude 0.
constexpr double kXMax = 2.0 * 1.4142135623730951;
constexpr double kYMax = 1.4142135623730951;
double pixels_per_unit() { return (kWidth - 8) / (2.0 * kXMax); }

bool inverse(double px, double py, double& lon_deg, double& lat_deg) {
  const double x = -(px - kWidth / 2.0) / pixels_per_unit();
  const double y = (kHeight / 2.0 - py) / pixels_per_unit();
  if (std::fabs(y) > kYMax) return false;
  const double theta = std::asin(y / kYMax);
  if (std::fabs(x) > kXMax * std::cos(theta)) return false;
  lat_deg = std::asin(std::clamp((2 * theta + std::sin(2 * theta)) / kPi, -1.0, 1.0)) * 180 / kPi;
  const double c = std::cos(theta);
  lon_deg = kCentreLonDeg + (c > 0 ? kPi * x / (2 * kXMax / 2 * c) : 0.0) * 180 / kPi;
  lon_deg = std::fmod(lon_deg + 360.0, 360.0);
  return true;
}

void forward(double lon_deg, double lat_deg, double& px, double& py) {
  const double phi = lat_deg * kPi / 180;
  double theta = phi;
  for (int i = 0; i < 50; ++i) {
    const double f = 2 * theta + std::sin(2 * theta) - kPi * std::sin(phi);
    const double d = 2 + 2 * std::cos(2 * theta);
    if (d < 1e-12) break;
    theta -= f / d;
  }
  const double lambda = std::remainder(lon_deg - kCentreLonDeg, 360.0) * kPi / 180;
  px = kWidth / 2.0 - pixels_per_unit() * (kXMax / kPi) * lambda * std::cos(theta);
  py = kHeight / 2.0 - pixels_per_unit() * kYMax * std::sin(theta);
}

std::vector<int32_t> cover_of(const Cone& c) {
  const int64_t count =
      tesmor_grid_cone_sectors(c.lon_deg, c.lat_deg, c.radius_deg, kLimitDeg, kOrder, nullptr, 0);
  std::vector<int32_t> out(static_cast<size_t>(std::max<int64_t>(count, 0)));
  tesmor_grid_cone_sectors(c.lon_deg, c.lat_deg, c.radius_deg, kLimitDeg, kOrder, out.data(),
                           count);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tesmor_grid_picture OUTPUT.png\n");
    return 2;
  }
  std::string error;
  auto context = tesmor_gl::OffscreenContext::create(kWidth, kHeight, error);
  if (!context) {
    std::fprintf(stderr, "tesmor_grid_picture: %s\n", error.c_str());
    return 1;
  }
  context->set_pixel_projection();
  glClearColor(1, 1, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  const uint8_t white[4] = {255, 255, 255, 255};
  tesmor_gl::make_texture_rgba(1, 1, white);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);

  std::vector<std::vector<int32_t>> covers;
  for (const Cone& c : kCones) covers.push_back(cover_of(c));
  // The south cap's number, as the module gives it.
  const int32_t south = tesmor_getsect(0.0, -90.0, kLimitDeg, kOrder);
  for (int py = 0; py < kHeight; py += 2) {
    for (int px = 0; px < kWidth; px += 2) {
      double lon, lat;
      if (!inverse(px + 1.0, py + 1.0, lon, lat)) continue;
      const int32_t s = tesmor_getsect(lon, lat, kLimitDeg, kOrder);
      uint8_t grey = 226;
      if (s == 0 || s == south) {
        grey = 200;
      } else if ((tesmor_getcol(s, kOrder) + tesmor_getrow(s, kOrder)) % 2) {
        grey = 242;
      }
      uint8_t rgb[3] = {grey, grey, grey};
      for (size_t k = 0; k < covers.size(); ++k) {
        if (std::binary_search(covers[k].begin(), covers[k].end(), s)) {
          for (int j = 0; j < 3; ++j) rgb[j] = static_cast<uint8_t>((kCones[k].rgb[j] + grey) / 2);
        }
      }
      glColor3ub(rgb[0], rgb[1], rgb[2]);
      tesmor_square(px + 1.0, py + 1.0, 1.0);
    }
  }
  // The cones' edges.
  glColor3ub(30, 30, 30);
  for (const Cone& c : kCones) {
    const double p0 = c.lat_deg * kPi / 180, l0 = c.lon_deg * kPi / 180;
    const double d = c.radius_deg * kPi / 180;
    for (int i = 0; i < 720; ++i) {
      const double az = 2 * kPi * i / 720;
      const double lat =
          std::asin(std::sin(p0) * std::cos(d) + std::cos(p0) * std::sin(d) * std::cos(az));
      const double lon = l0 + std::atan2(std::sin(az) * std::sin(d) * std::cos(p0),
                                         std::cos(d) - std::sin(p0) * std::sin(lat));
      double px, py;
      forward(lon * 180 / kPi, lat * 180 / kPi, px, py);
      tesmor_square(px, py, 0.9);
    }
  }
  glFinish();
  const auto pixels = context->read_rgba();
  const std::string path = argv[1];
  const std::string partial = path + ".partial";
  if (!tesmor_gl::write_png(partial, kWidth, kHeight, pixels.data(), error)) {
    std::fprintf(stderr, "tesmor_grid_picture: %s\n", error.c_str());
    return 1;
  }
  if (std::rename(partial.c_str(), path.c_str()) != 0) {
    std::perror("tesmor_grid_picture: rename");
    std::remove(partial.c_str());
    return 1;
  }
  return 0;
}
