// SPDX-License-Identifier: MIT
// The sky chart program end to end: run it, read its PNG back and look at
// the pixels where the module says things land. No reference images.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chart_view.h"
#include "offscreen_gl.h"
#include "png_io.h"
#include "sector_cull.h"
#include "sector_grid_picture.h"
#include "star_catalog.h"
#include "tesmor.h"

using namespace skychart;

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
  const uint8_t* at(int x, int y) const { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
  int brightest_channel(int x, int y) const {
    const uint8_t* p = at(x, y);
    return std::max({p[0], p[1], p[2]});
  }
};

class SkychartProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    if (!tesmor_gl::OffscreenContext::create(16, 16, error)) {
      const char* ci = std::getenv("CI");
      if (ci && std::string(ci) == "true") FAIL() << "no OpenGL context under CI: " << error;
      GTEST_SKIP() << "no OpenGL context: " << error;
    }
  }

  // Runs the program with `args` and reads the picture it writes.
  Image render(const std::string& args) {
    // Test programs run side by side: the process id keeps files apart.
    const std::string out = ::testing::TempDir() + "skychart_test_" + std::to_string(getpid()) +
                            "_" + std::to_string(counter_++) + ".png";
    const std::string command =
        std::string("'") + SKYCHART_PROGRAM + "' " + args + " -o '" + out + "' > /dev/null";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
    Image image;
    std::string error;
    EXPECT_TRUE(tesmor_gl::read_png(out, image.width, image.height, image.rgba, error)) << error;
    std::remove(out.c_str());
    return image;
  }

  int counter_ = 0;
};

// Image of a star on a chart, computed here from the sky convention
// itself: east (growing right ascension) to the left, so the module gets
// minus the right ascension as its longitude.
void expected_position(double ra_hours, double dec_degrees, const ChartView& view, double& x,
                       double& y) {
  const auto rad = [](double degrees) { return degrees * kPi / 180.0; };
  tesmor_stereo(-rad(ra_hours * 15.0), rad(dec_degrees), -rad(view.centre_ra_hours * 15.0),
                rad(view.centre_dec_degrees), rad(view.fov_degrees), 0.5 * view.width_px,
                0.5 * view.height_px, &x, &y);
}

struct BrightStar {
  const char* name;
  double ra_hours, dec_degrees;  // J2000
};

struct ChartCase {
  const char* name;
  std::string args;
  ChartView view;
  std::vector<BrightStar> stars;
};

}  // namespace

// Bright stars show as bright pixels where tesmor_stereo puts them, and the
// sky well away from every catalogue star stays dark.
TEST_F(SkychartProgram, StarsLandWhereTheProjectionPutsThem) {
  const std::vector<ChartCase> cases = {
      {"default Orion chart",
       "",
       {5.7, 2.0, 60.0, 1200, 800},
       {{"Betelgeuse", 5.919529, 7.407064},
        {"Rigel", 5.242298, -8.201638},
        {"Sirius", 6.752481, -16.716116},
        {"Bellatrix", 5.418851, 6.349703}}},
      {"north pole",
       "--ra 0 --dec 90 --fov 70 --size 700x700",
       {0.0, 90.0, 70.0, 700, 700},
       {{"Polaris", 2.530301, 89.264109},
        {"Kochab", 14.845090, 74.155505},
        {"Dubhe", 11.062130, 61.751033}}},
      {"south, across 0h",
       "--ra 23 --dec -50 --fov 90 --size 900x600",
       {23.0, -50.0, 90.0, 900, 600},
       {{"Achernar", 1.628570, -57.236753},
        {"Alpha Gruis", 22.137218, -46.960974},
        {"Fomalhaut", 22.960847, -29.622236}}},
  };
  std::vector<Star> catalogue;
  std::string error;
  ASSERT_TRUE(load_star_catalog(SKYCHART_STARS, catalogue, error)) << error;

  for (const ChartCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Image image = render(c.args);
    ASSERT_EQ(image.width, c.view.width_px);
    ASSERT_EQ(image.height, c.view.height_px);

    for (const BrightStar& star : c.stars) {
      double x, y;
      expected_position(star.ra_hours, star.dec_degrees, c.view, x, y);
      ASSERT_TRUE(x >= 0 && x < image.width && y >= 0 && y < image.height) << star.name;
      EXPECT_GE(image.brightest_channel(static_cast<int>(x), static_cast<int>(y)), 200)
          << star.name << " at (" << x << ", " << y << ")";
    }

    // Dark points: at least 22 pixels from the image of every catalogue
    // star, and away from the compass and scale in the lower corners.
    std::vector<std::pair<double, double>> images;
    for (const Star& s : catalogue) {
      double x, y;
      expected_position(s.ra_hours, s.dec_degrees, c.view, x, y);
      if (std::isfinite(x) && std::isfinite(y)) images.emplace_back(x, y);
    }
    int dark_points = 0;
    for (int y = 10; y < image.height - 130; y += 11) {
      for (int x = 10; x < image.width - 10; x += 11) {
        const bool clear = std::none_of(images.begin(), images.end(), [&](const auto& p) {
          return std::hypot(p.first - x, p.second - y) < 22.0;
        });
        if (!clear) continue;
        ++dark_points;
        EXPECT_LT(image.brightest_channel(x, y), 40) << "lit at (" << x << ", " << y << ")";
      }
    }
    EXPECT_GE(dark_points, 20);
  }
}

// Culling changes the work, never the picture: the same chart drawn from
// all stars is the same, pixel for pixel, on views that cross 0h and that
// are centred on a pole.
TEST_F(SkychartProgram, CulledChartEqualsChartOfAllStars) {
  for (const std::string view :
       {"", "--ra 12 --dec -90 --fov 100 --size 600x600 --order 5",
        "--ra 0.2 --dec 40 --fov 30 --size 640x400 --order 40 --cap-limit 60"}) {
    SCOPED_TRACE(view);
    const Image culled = render(view);
    const Image all = render(view + " --no-cull");
    ASSERT_FALSE(culled.rgba.empty());
    ASSERT_EQ(culled.rgba.size(), all.rgba.size());
    EXPECT_TRUE(culled.rgba == all.rgba);
  }
}

// The overlay's line work lies on the grid's column and band boundaries.
TEST_F(SkychartProgram, GridOverlayFollowsSectorBoundaries) {
  const ChartView view{5.7, 2.0, 60.0, 1200, 800};
  const Image plain = render("--no-compass");
  const Image grid = render("--no-compass --grid --order 6 --cap-limit 80");
  ASSERT_EQ(plain.rgba.size(), 4u * view.width_px * view.height_px);
  ASSERT_EQ(grid.rgba.size(), plain.rgba.size());
  const double band_boundary = std::asin(1.0 / 6.0) * 180.0 / kPi;  // between bands 4 and 5
  // Lines are a pixel or so wide: look at the pixel nearest the point and
  // its eight neighbours.
  const auto overlay_near = [&](double x, double y) {
    const int cx = static_cast<int>(std::lround(x)), cy = static_cast<int>(std::lround(y));
    for (int py = cy - 1; py <= cy + 1; ++py) {
      for (int px = cx - 1; px <= cx + 1; ++px) {
        if (px < 0 || px >= view.width_px || py < 0 || py >= view.height_px) continue;
        if (grid.at(px, py)[2] > plain.at(px, py)[2] + 40) return true;  // the overlay is blue
      }
    }
    return false;
  };
  int on_line = 0, lit = 0;
  const auto check = [&](double ra_hours, double dec) {
    double x, y;
    expected_position(ra_hours, dec, view, x, y);
    if (x < 0 || x >= view.width_px || y < 0 || y >= view.height_px) return;
    ++on_line;
    lit += overlay_near(x, y);
  };
  for (double dec = -25.0; dec <= 25.0; dec += 0.5) check(4.0, dec);  // 60 degree column edge
  for (double dec = -25.0; dec <= 25.0; dec += 0.5) check(6.0, dec);
  for (double ra = 4.0; ra <= 7.5; ra += 0.02) check(ra, band_boundary);
  ASSERT_GT(on_line, 300);
  EXPECT_GE(lit, on_line * 9 / 10);

  // Halfway between the boundaries there is no line.
  int between = 0, lit_between = 0;
  for (double dec = -25.0; dec <= 25.0; dec += 0.5) {
    double x, y;
    expected_position(5.0, dec, view, x, y);
    ++between;
    lit_between += overlay_near(x, y);
  }
  EXPECT_LE(lit_between, between / 10);
}

// Each sector of the grid picture shows the shade of its own number: the
// module's sector under a sampled point decides the colour found there.
TEST_F(SkychartProgram, SectorGridPictureShadesSectorsByNumber) {
  const SectorGrid grid{3, 70.0};
  const int width = 900, height = 450;
  const Image image = render("--sector-grid --order 3 --cap-limit 70 --size 900x450");
  ASSERT_EQ(image.rgba.size(), 4u * width * height);
  int sampled = 0, matching = 0;
  for (const GlobeView& globe : globe_layout(width, height)) {
    for (double lat = -85.0; lat <= 85.0; lat += 3.7) {
      for (double lon = 1.3; lon < 360.0; lon += 7.9) {
        if (!on_near_side(globe, lon, lat)) continue;
        const ChartPoint p = globe_position(globe, lon, lat);
        const int px = static_cast<int>(p.x), py = static_cast<int>(p.y);
        if (px < 0 || px >= width || py < 0 || py >= height) continue;
        const auto shade = sector_shade(grid, tesmor_getsect(lon, lat, 70.0, 3));
        const uint8_t* got = image.at(px, py);
        bool same = true;
        for (int k = 0; k < 3; ++k) same = same && std::abs(got[k] - shade[k] * 255.0) <= 3.0;
        ++sampled;
        matching += same;
      }
    }
  }
  ASSERT_GT(sampled, 500);
  // Points on boundary lines and labels differ; nearly all others match.
  EXPECT_GE(matching, sampled * 85 / 100) << matching << " of " << sampled;
}

TEST_F(SkychartProgram, BadOptionsFailWithStatus2) {
  for (const char* args : {"--fov 0", "--dec 91", "--order 0", "--size 10x10", "--bogus", "--ra"}) {
    const std::string command =
        std::string("'") + SKYCHART_PROGRAM + "' " + args + " -o /dev/null 2> /dev/null";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << args;
  }
}
