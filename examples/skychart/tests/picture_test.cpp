// SPDX-License-Identifier: MIT
// The sky chart program end to end: run it, read its PNG back and look at
// the pixels where the module says things land. No reference images.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chart_scene.h"
#include "chart_view.h"
#include "child_process.h"
#include "ci_env.h"
#include "offscreen_gl.h"
#include "png_io.h"
#include "scratch_dir.h"
#include "sector_cull.h"
#include "sector_grid_picture.h"
#include "sky_grid.h"
#include "star_catalog.h"
#include "star_marks.h"
#include "stroke_text.h"
#include "tesmor.h"

using namespace skychart;

namespace {

struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
  const uint8_t* at(int x, int y) const { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
  int brightest_channel(int x, int y) const {
    const uint8_t* p = at(x, y);
    return std::max({p[0], p[1], p[2]});
  }
};

// The program followed by the options in `args`, split at spaces.
std::vector<std::string> program_with(const std::string& args) {
  std::vector<std::string> argv = {SKYCHART_PROGRAM};
  std::istringstream words(args);
  std::string word;
  while (words >> word) argv.push_back(word);
  return argv;
}

class SkychartProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    if (!tesmor_gl::OffscreenContext::create(16, 16, error)) {
      if (tesmor_support::running_under_ci()) FAIL() << "no OpenGL context under CI: " << error;
      GTEST_SKIP() << "no OpenGL context: " << error;
    }
  }

  // Runs the program with `args` and reads the picture it writes.
  Image render(const std::string& args) {
    // Test programs run side by side: the process id keeps files apart.
    const std::string out = ::testing::TempDir() + "skychart_test_" + std::to_string(getpid()) +
                            "_" + std::to_string(counter_++) + ".png";
    std::vector<std::string> argv = program_with(args);
    argv.insert(argv.end(), {"-o", out});
    const tesmor_support::ChildResult run = tesmor_support::run_child(argv);
    EXPECT_TRUE(run.exited && run.status == 0) << args << ": " << run.err;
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
       {"", "--figures --names 60 --sky-grid",
        "--ra 12 --dec -90 --fov 100 --size 600x600 --order 5 --figures --sky-grid",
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

// The sector-grid picture in Lambert's azimuthal equal-area projection,
// computed here from its definition: the globes' discs of radius
// 0.46 min(w / 2, h) about (w / 4, h / 2) and (3w / 4, h / 2), seen from
// above the north pole and from longitude 45 on the equator, the near
// hemisphere filling each disc. Every pixel away from the outlines and
// numbers shows the shade of the sector under it, and on the north globe
// the sectors of the bands clear of the cap, equal on the sphere, cover
// equal areas: pi r^2 / (2 n^2) each (the hemisphere's 2 pi maps onto
// pi r^2).
TEST_F(SkychartProgram, SectorGridPictureIsEqualAreaAndShadedByNumber) {
  const int n = 4;
  const double cap = 70.0;
  const SectorGrid grid{n, cap};
  const int width = 1200, height = 600;
  const Image image = render("--sector-grid --order 4 --cap-limit 70 --size 1200x600");
  ASSERT_EQ(image.rgba.size(), 4u * width * height);
  const double r = 0.46 * std::min(0.5 * width, static_cast<double>(height));
  const struct {
    double cx, lon0, lat0;
  } globes[] = {{0.25 * width, 0.0, 90.0}, {0.75 * width, 45.0, 0.0}};
  const auto rad = [](double d) { return d * kPi / 180.0; };
  int sampled = 0, matching = 0;
  std::vector<int> north_pixels(static_cast<size_t>(sector_number_count(grid)), 0);
  for (const auto& g : globes) {
    const bool north = g.lat0 == 90.0;
    for (int py = 0; py < height; ++py) {
      for (int px = 0; px < width; ++px) {
        // The inverse of the projection on a sphere of radius r / sqrt 2, y up.
        const double x = px + 0.5 - g.cx, y = 0.5 * height - (py + 0.5);
        const double rho = std::hypot(x, y);
        if (rho >= r || rho == 0.0) continue;
        const double c = 2.0 * std::asin(rho / (std::sqrt(2.0) * r));
        const double lat = std::asin(std::cos(c) * std::sin(rad(g.lat0)) +
                                     y * std::sin(c) * std::cos(rad(g.lat0)) / rho);
        double lon =
            g.lon0 + std::atan2(x * std::sin(c), rho * std::cos(rad(g.lat0)) * std::cos(c) -
                                                     y * std::sin(rad(g.lat0)) * std::sin(c)) *
                         180.0 / kPi;
        lon = std::fmod(lon + 720.0, 360.0);
        const int32_t sector = tesmor_getsect(lon, lat * 180.0 / kPi, cap, n);
        const auto shade = sector_shade(grid, sector);
        const uint8_t* got = image.at(px, py);
        bool same = true;
        for (int k = 0; k < 3; ++k) same = same && std::abs(got[k] - shade[k] * 255.0) <= 3.0;
        ++sampled;
        matching += same;
        if (north && same) ++north_pixels[static_cast<size_t>(sector)];
      }
    }
  }
  ASSERT_GT(sampled, 400000);
  // Pixels on the outlines and numbers differ; nearly all others match.
  EXPECT_GE(matching, sampled * 85 / 100) << matching << " of " << sampled;
  // Bands 1 to 3 of the north (sin of latitude from 0 to 3/4, below the cap
  // at 70): columns of 2n to a band. Their outlines and numbers take a few
  // per cent of each.
  const double expected = kPi * r * r / (2.0 * n * n);
  // Numbers run band by band from the north, 2n to a band: 2n + 1 to 2n^2.
  for (int32_t number = 2 * n + 1; number <= 2 * n * n; ++number) {
    SCOPED_TRACE("sector " + std::to_string(number));
    EXPECT_GT(north_pixels[static_cast<size_t>(number)], 0.85 * expected);
    EXPECT_LT(north_pixels[static_cast<size_t>(number)], 1.02 * expected);
  }
}

TEST_F(SkychartProgram, BadOptionsFailWithStatus2) {
  for (const char* args : {"--fov 0", "--dec 91", "--order 0", "--size 10x10", "--bogus", "--ra"}) {
    std::vector<std::string> argv = program_with(args);
    argv.insert(argv.end(), {"-o", "/dev/null"});
    const tesmor_support::ChildResult run = tesmor_support::run_child(argv);
    EXPECT_TRUE(run.exited && run.status == 2) << args;
  }
}

// The picture replaces an existing file whole, keeping its permissions, and
// nothing else is left beside it; a picture that cannot be written is
// reported once with status 1.
TEST_F(SkychartProgram, OutputIsReplacedWholeOrReported) {
  tesmor_support::ScratchDir scratch("skychart-output");
  ASSERT_FALSE(scratch.path().empty());
  const std::string existing = (scratch.path() / "old.png").string();
  {
    FILE* f = std::fopen(existing.c_str(), "w");
    std::fputs("not a picture", f);
    std::fclose(f);
  }
  ASSERT_EQ(chmod(existing.c_str(), 0640), 0);
  std::vector<std::string> argv = program_with("--size 64x48");
  argv.insert(argv.end(), {"-o", existing});
  const tesmor_support::ChildResult replaced = tesmor_support::run_child(argv);
  EXPECT_TRUE(replaced.exited && replaced.status == 0) << replaced.err;
  Image image;
  std::string error;
  EXPECT_TRUE(tesmor_gl::read_png(existing, image.width, image.height, image.rgba, error)) << error;
  EXPECT_EQ(image.width, 64);
  struct stat info {};
  ASSERT_EQ(stat(existing.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(scratch.path()))
    ++files;
  EXPECT_EQ(files, 1u) << "a file left beside the picture";

  argv = program_with("--size 64x48");
  argv.insert(argv.end(), {"-o", (scratch.path() / "no-such-folder" / "x.png").string()});
  const tesmor_support::ChildResult failed = tesmor_support::run_child(argv);
  EXPECT_TRUE(failed.exited && failed.status == 1) << failed.err;
  EXPECT_NE(failed.err.find("cannot write"), std::string::npos) << failed.err;
  EXPECT_EQ(std::count(failed.err.begin(), failed.err.end(), '\n'), 1) << failed.err;
}

namespace {

std::string write_star_file(const std::string& name, const std::vector<Star>& stars) {
  const std::string path = ::testing::TempDir() + name + "_" + std::to_string(getpid()) + ".txt";
  FILE* f = std::fopen(path.c_str(), "w");
  for (const Star& s : stars)
    std::fprintf(f, "%.6f %.6f %.2f\n", s.ra_hours, s.dec_degrees, s.magnitude);
  std::fclose(f);
  return path;
}

struct MarkMeasure {
  int lit_pixels = 0;  // brighter than a faint threshold
  int peak = 0;        // brightest red: the star colour's weakest channel, never saturated
  double light = 0.0;  // sum of all channels
};

MarkMeasure measure_mark(const Image& image, double x, double y, int radius) {
  MarkMeasure m;
  for (int py = static_cast<int>(y) - radius; py <= static_cast<int>(y) + radius; ++py) {
    for (int px = static_cast<int>(x) - radius; px <= static_cast<int>(x) + radius; ++px) {
      if (px < 0 || py < 0 || px >= image.width || py >= image.height) continue;
      const int v = image.brightest_channel(px, py);
      m.lit_pixels += v > 40;
      m.peak = std::max<int>(m.peak, image.at(px, py)[0]);
      // Light above the sky's own colour.
      const uint8_t* p = image.at(px, py);
      const uint8_t* sky = image.at(0, 0);
      for (int k = 0; k < 3; ++k) m.light += std::max(0, p[k] - sky[k]);
    }
  }
  return m;
}

}  // namespace

// Stars of each whole magnitude from -1 to 6, far apart on a chart of their
// own: each brighter star's mark is larger, brighter at its peak and gives
// more light, and a star's mark is the same whatever the magnitude limit.
TEST_F(SkychartProgram, StarMarksFollowTheMagnitudeOnAFixedScale) {
  std::vector<Star> stars;
  for (int m = -1; m <= 6; ++m)
    stars.push_back({6.0 + 0.25 * (m - 2.5), 0.0, static_cast<double>(m)});
  const std::string file = write_star_file("skychart_magnitudes", stars);
  const ChartView view{6.0, 0.0, 40.0, 1200, 400};
  const std::string common =
      "--stars " + file + " --ra 6 --dec 0 --fov 40 --size 1200x400 --no-legend --no-compass";
  const Image faint_limit = render(common + " --mag-limit 6.5");
  const Image deep_limit = render(common + " --mag-limit 9");
  const Image bright_limit = render(common + " --mag-limit 2.5");
  std::remove(file.c_str());
  ASSERT_EQ(faint_limit.rgba.size(), 4u * 1200 * 400);

  const int radius = 24;
  std::vector<MarkMeasure> measures;
  for (const Star& s : stars) {
    double x, y;
    expected_position(s.ra_hours, s.dec_degrees, view, x, y);
    measures.push_back(measure_mark(faint_limit, x, y, radius));
    // The same mark at another limit, pixel for pixel.
    for (const Image* other : {&deep_limit, &bright_limit}) {
      if (other == &bright_limit && s.magnitude > 2.5) {
        EXPECT_EQ(measure_mark(*other, x, y, radius).peak, faint_limit.at(5, 5)[0])
            << "magnitude " << s.magnitude << " is past the limit and not drawn";
        continue;
      }
      for (int py = static_cast<int>(y) - radius; py <= static_cast<int>(y) + radius; ++py) {
        for (int px = static_cast<int>(x) - radius; px <= static_cast<int>(x) + radius; ++px) {
          ASSERT_EQ(std::memcmp(other->at(px, py), faint_limit.at(px, py), 4), 0)
              << "magnitude " << s.magnitude << " at (" << px << ", " << py << ")";
        }
      }
    }
  }
  for (size_t i = 1; i < measures.size(); ++i) {
    SCOPED_TRACE("magnitude " + std::to_string(static_cast<int>(stars[i].magnitude)));
    // measures[i] is one magnitude fainter than measures[i - 1].
    EXPECT_LT(measures[i].lit_pixels, measures[i - 1].lit_pixels);
    EXPECT_LT(measures[i].peak, measures[i - 1].peak);
    EXPECT_LT(measures[i].light, 0.8 * measures[i - 1].light);
  }
  EXPECT_GE(measures.back().peak, 60) << "magnitude 6 must still show";
}

// Figure lines join the right stars: on a chart with no stars drawn (the
// magnitude limit above them all), pixels along the arc between two
// catalogue stars of a figure are lit in the figures' blue, pixels a few
// pixels beside it are not.
TEST_F(SkychartProgram, FigureLinesJoinTheirStars) {
  std::vector<Star> catalogue;
  std::string error;
  ASSERT_TRUE(load_star_catalog(SKYCHART_STARS, catalogue, error)) << error;
  const auto star = [&](int32_t hr) {
    for (const Star& s : catalogue) {
      if (s.hr == hr) return s;
    }
    ADD_FAILURE() << "no HR " << hr;
    return Star{};
  };
  const struct {
    const char* name;
    std::string args;
    ChartView view;
    std::vector<std::pair<int32_t, int32_t>> segments;
  } cases[] = {
      {"Orion's belt", "", {5.6, -1.0, 12.0, 900, 600}, {{1948, 1903}, {1903, 1852}}},
      {"the Big Dipper's bowl",
       "",
       {11.5, 57.0, 20.0, 900, 600},
       {{4301, 4295}, {4295, 4554}, {4554, 4660}, {4660, 4301}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    char view_args[160];
    std::snprintf(view_args, sizeof view_args, "--ra %.17g --dec %.17g --fov %.17g --size %dx%d",
                  c.view.centre_ra_hours, c.view.centre_dec_degrees, c.view.fov_degrees,
                  c.view.width_px, c.view.height_px);
    const Image image =
        render(std::string(view_args) + " --figures --mag-limit -5 --no-legend --no-compass");
    const auto blue = [&](double x, double y) {
      const uint8_t* p =
          image.at(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
      return p[2] > 50 && p[2] > p[0] + 20;
    };
    for (const auto& [hr_a, hr_b] : c.segments) {
      const Star a = star(hr_a), b = star(hr_b);
      double ax, ay, bx, by;
      expected_position(a.ra_hours, a.dec_degrees, c.view, ax, ay);
      expected_position(b.ra_hours, b.dec_degrees, c.view, bx, by);
      const double length = std::hypot(bx - ax, by - ay);
      ASSERT_GT(length, 40.0);
      const double nx = -(by - ay) / length, ny = (bx - ax) / length;  // across the segment
      int on = 0, lit = 0, beside = 0;
      for (double t = 0.15; t <= 0.85; t += 0.05) {
        const double x = ax + (bx - ax) * t, y = ay + (by - ay) * t;
        // Nearest lit pixel across the line, within a pixel and a half: the
        // arc is a short piece of a circle, a fraction of a pixel off the chord.
        bool found = false;
        for (double d = -1.5; d <= 1.5; d += 0.5) found = found || blue(x + nx * d, y + ny * d);
        ++on;
        lit += found;
        beside += blue(x + nx * 7.0, y + ny * 7.0) + blue(x - nx * 7.0, y - ny * 7.0);
      }
      EXPECT_EQ(lit, on) << hr_a << "-" << hr_b;
      EXPECT_EQ(beside, 0) << hr_a << "-" << hr_b;
    }
  }
}

// Every grid label the chart places shows in the picture: label pixels
// (bright green) inside its box. Where the labels go is tested against the
// placement rule in label_test.cpp; this checks that they are drawn.
TEST_F(SkychartProgram, SkyGridLabelsAreDrawnWhereTheyArePlaced) {
  const ChartView views[] = {{5.7, 2.0, 60.0, 1200, 800},
                             {0.0, 90.0, 70.0, 800, 800},
                             {7.3, -90.0, 80.0, 800, 600},
                             {0.1, 35.0, 45.0, 900, 600}};
  for (const ChartView& view : views) {
    char args[200];
    std::snprintf(args, sizeof args,
                  "--ra %.17g --dec %.17g --fov %.17g --size %dx%d --sky-grid --mag-limit -5 "
                  "--no-legend --no-compass",
                  view.centre_ra_hours, view.centre_dec_degrees, view.fov_degrees, view.width_px,
                  view.height_px);
    SCOPED_TRACE(args);
    const Image image = render(args);
    ChartOptions options;
    options.view = view;
    options.sky_grid = true;
    options.magnitude_limit = -5.0;
    options.legend = options.compass = false;
    const ChartData data;
    const SectorIndex index(data.stars, options.grid);
    ChartScene scene;
    build_chart_scene(options, data, index, scene);
    int checked = 0;
    for (const PlacedLabel& label : scene.labels) {
      const double w = stroke_text_width(label.text, label.glyph_px);
      int green = 0;
      for (int y = static_cast<int>(label.top_left.y);
           y < static_cast<int>(label.top_left.y + label.glyph_px); ++y) {
        for (int x = static_cast<int>(label.top_left.x); x < static_cast<int>(label.top_left.x + w);
             ++x) {
          const uint8_t* p = image.at(x, y);
          green += p[1] > 150 && p[1] > p[0] + 50;
        }
      }
      ++checked;
      EXPECT_GE(green, 6) << "no label \"" << label.text << "\" at (" << label.top_left.x << ", "
                          << label.top_left.y << ")";
    }
    EXPECT_GE(checked, 4);
  }
}
