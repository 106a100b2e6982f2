// SPDX-License-Identifier: MIT
// The first chart as a user builds it: the library installed into a scratch
// prefix, the example configured with find_package(tesmor) against it, built
// and run. Its picture is read back and every star checked against the
// projection's closed form: a point at great-circle distance d from the
// centre, at bearing b from north toward larger longitude, lands at
// x = cx + R tan(d/2) sin b, y = cy - R tan(d/2) cos b, R = cx / tan(fov/4).
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child_process.h"
#include "ci_env.h"
#include "math_constants.h"
#include "png_io.h"
#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using tesmor_support::ChildResult;
using tesmor_support::run_child;

// The example's view, as its header states it.
constexpr int kSide = 512;
constexpr double kHalfSide = 4.0;
constexpr double kCentreRaDeg = 84.0, kCentreDecDeg = 0.0, kFovDeg = 30.0;
using tesmor_support::kPi;

double rad(double deg) { return deg * kPi / 180.0; }

struct Pixel {
  double x, y;
};

// East is on the left: the example projects longitude -ra.
Pixel closed_form(double ra_deg, double dec_deg) {
  const double lat0 = rad(kCentreDecDeg), lat = rad(dec_deg);
  const double dlon = rad(-ra_deg) - rad(-kCentreRaDeg);
  const double cos_d =
      std::sin(lat0) * std::sin(lat) + std::cos(lat0) * std::cos(lat) * std::cos(dlon);
  const double d = std::acos(std::fmin(1.0, std::fmax(-1.0, cos_d)));
  const double b =
      std::atan2(std::sin(dlon) * std::cos(lat),
                 std::cos(lat0) * std::sin(lat) - std::sin(lat0) * std::cos(lat) * std::cos(dlon));
  const double c = kSide / 2.0, r = c / std::tan(rad(kFovDeg) / 4.0);
  return {c + r * std::tan(d / 2.0) * std::sin(b), c - r * std::tan(d / 2.0) * std::cos(b)};
}

std::string describe(const ChildResult& r) {
  return "status " + std::to_string(r.status) + "\n" + r.out + r.err;
}

// Installs the built library once, then configures and builds the example
// against that install only.
class FirstChart : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch_ = new tesmor_support::ScratchDir("tesmor-first-chart");
    const fs::path root = scratch_->path();
    ASSERT_FALSE(root.empty());
    for (const char* component : {"module", "dev", "libi-standin", "libi-standin-dev"}) {
      const ChildResult r = run_child({TESMOR_CMAKE, "--install", TESMOR_BUILD_DIR, "--prefix",
                                       root / "prefix", "--component", component});
      ASSERT_TRUE(r.exited && r.status == 0) << describe(r);
    }
    const ChildResult configure =
        run_child({TESMOR_CMAKE, "-S", FIRST_CHART_SOURCE_DIR, "-B", root / "build",
                   "-DCMAKE_PREFIX_PATH=" + (root / "prefix").string(),
                   "-DCMAKE_C_COMPILER=" TESMOR_C_COMPILER, "-DCMAKE_C_FLAGS=-Werror"});
    ASSERT_TRUE(configure.exited && configure.status == 0) << describe(configure);
    const ChildResult build = run_child({TESMOR_CMAKE, "--build", root / "build"});
    ASSERT_TRUE(build.exited && build.status == 0) << describe(build);
    program_ = root / "build" / "first_chart";
  }
  static void TearDownTestSuite() {
    delete scratch_;
    scratch_ = nullptr;
  }

  // Runs the example on `stars` (written to a file) into `out`.
  ChildResult draw(const std::string& stars, const fs::path& out) {
    const fs::path file = scratch_->path() / "stars.txt";
    std::ofstream(file) << stars;
    return run_child({program_, file, out});
  }

  static tesmor_support::ScratchDir* scratch_;
  static fs::path program_;
};

tesmor_support::ScratchDir* FirstChart::scratch_ = nullptr;
fs::path FirstChart::program_;

// Skips (or fails, under CI) when the example could not make a context.
#define SKIP_IF_NO_CONTEXT(result)                                     \
  do {                                                                 \
    if ((result).err.find("no EGL display") != std::string::npos ||    \
        (result).err.find("no OpenGL context") != std::string::npos) { \
      if (tesmor_support::running_under_ci())                          \
        FAIL() << "no OpenGL context under CI: " << (result).err;      \
      GTEST_SKIP() << (result).err;                                    \
    }                                                                  \
  } while (0)

TEST_F(FirstChart, StarsLandWhereTheProjectionPutsThem) {
  struct Star {
    double ra_deg, dec_deg;
    bool in_picture;
    const char* why;
  };
  const Star stars[] = {
      {84.0, 0.0, true, "the centre of view: the middle of the picture"},
      {84.0, 10.0, true, "north of the centre: straight up"},
      {94.0, 0.0, true, "east of the centre (larger ra): to the left"},
      {88.7925, 7.4069, true, "Betelgeuse, up and to the left"},
      {78.6345, -8.2017, true, "Rigel, down and to the right"},
      {84.0, 14.9, true, "just inside the top edge, 15 degrees being half the field"},
      {120.0, 40.0, false, "far outside the field"},
      {264.0, 0.0, false, "behind the viewer, 180 degrees away"},
  };
  std::string text = "# ra_deg dec_deg, a comment line\n\n";
  for (const Star& s : stars)
    text += std::to_string(s.ra_deg) + " " + std::to_string(s.dec_deg) + " name\n";
  const fs::path out = scratch_->path() / "chart.png";
  const ChildResult r = draw(text, out);
  SKIP_IF_NO_CONTEXT(r);
  ASSERT_TRUE(r.exited && r.status == 0) << describe(r);

  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
  std::string error;
  ASSERT_TRUE(tesmor_gl::read_png(out, width, height, rgba, error)) << error;
  ASSERT_EQ(width, kSide);
  ASSERT_EQ(height, kSide);
  const auto lit = [&](int col, int row) {
    if (col < 0 || row < 0 || col >= kSide || row >= kSide) return false;
    return rgba[(static_cast<std::size_t>(row) * kSide + col) * 4] > 128;
  };

  std::vector<Pixel> expected;
  for (const Star& s : stars) {
    const Pixel p = closed_form(s.ra_deg, s.dec_deg);
    const bool inside = p.x >= 0 && p.x < kSide && p.y >= 0 && p.y < kSide;
    ASSERT_EQ(inside, s.in_picture) << s.why << ": closed form at " << p.x << ", " << p.y;
    if (!inside) continue;
    expected.push_back(p);
    EXPECT_TRUE(lit(static_cast<int>(p.x), static_cast<int>(p.y)))
        << s.why << ": nothing drawn at " << p.x << ", " << p.y;
  }
  // Every lit pixel belongs to the square of an expected star.
  int stray = 0;
  for (int row = 0; row < kSide; ++row) {
    for (int col = 0; col < kSide; ++col) {
      if (!lit(col, row)) continue;
      bool near = false;
      for (const Pixel& p : expected)
        near |= std::fabs(col + 0.5 - p.x) <= kHalfSide && std::fabs(row + 0.5 - p.y) <= kHalfSide;
      stray += !near;
    }
  }
  EXPECT_EQ(stray, 0) << "lit pixels away from every star";
}

// Bad input ends the program with status 1 and a message, and leaves no
// picture behind.
TEST_F(FirstChart, RefusesBadInputAndWritesNothing) {
  struct Case {
    std::string stars;
    const char* message;
    const char* why;
  };
  const Case cases[] = {
      {"84 0\nabc def\n", "bad line", "a line that is not two numbers"},
      {"84\n", "bad line", "a line with one number"},
      {std::string(300, '1') + " 0\n", "line too long", "a line longer than the reader's buffer"},
  };
  for (const Case& c : cases) {
    const fs::path out = scratch_->path() / "refused.png";
    const ChildResult r = draw(c.stars, out);
    EXPECT_TRUE(r.exited && r.status == 1) << c.why << ": " << describe(r);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.why << ": " << r.err;
    EXPECT_FALSE(fs::exists(out)) << c.why;
  }
  const ChildResult missing =
      run_child({program_, scratch_->path() / "none.txt", scratch_->path() / "x.png"});
  EXPECT_TRUE(missing.exited && missing.status == 1) << describe(missing);
  EXPECT_NE(missing.err.find("cannot read"), std::string::npos) << missing.err;
}

// A finished picture replaces the old one; an existing OUT.png.part, which
// may be someone's file, is never written over.
TEST_F(FirstChart, WritesBesideTheOutputAndRenames) {
  const fs::path out = scratch_->path() / "swap.png";
  std::ofstream(out) << "old";
  const ChildResult r = draw("84 0\n", out);
  SKIP_IF_NO_CONTEXT(r);
  ASSERT_TRUE(r.exited && r.status == 0) << describe(r);
  EXPECT_GT(fs::file_size(out), 3u) << "the old file was not replaced";
  EXPECT_FALSE(fs::exists(out.string() + ".part"));

  std::ofstream(out.string() + ".part") << "keep";
  const ChildResult blocked = draw("84 0\n", out);
  EXPECT_TRUE(blocked.exited && blocked.status == 1) << describe(blocked);
  std::string kept;
  std::ifstream(out.string() + ".part") >> kept;
  EXPECT_EQ(kept, "keep");
}

}  // namespace
