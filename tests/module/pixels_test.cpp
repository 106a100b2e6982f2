// SPDX-License-Identifier: MIT
// The quads drawn in a real OpenGL context (Mesa's llvmpipe through EGL),
// read back pixel by pixel: where the texture lands, which way the corners
// run and which way a positive angle turns.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ci_env.h"
#include "offscreen_gl.h"
#include "tesmor.h"

namespace {

using Rgb = std::array<int, 3>;

constexpr int kSide = 64;
constexpr Rgb kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kYellow{255, 255, 0},
    kBlack{0, 0, 0};

// A 16 x 16 RGBA image in four solid quadrants: red and green in rows 0 to 7
// (left, right), blue and yellow in rows 8 to 15.
std::vector<uint8_t> quadrant_image() {
  std::vector<uint8_t> rgba(16 * 16 * 4);
  for (int row = 0; row < 16; ++row) {
    for (int col = 0; col < 16; ++col) {
      const Rgb& c = row < 8 ? (col < 8 ? kRed : kGreen) : (col < 8 ? kBlue : kYellow);
      uint8_t* px = &rgba[static_cast<std::size_t>(row * 16 + col) * 4];
      for (int i = 0; i < 3; ++i) px[i] = static_cast<uint8_t>(c[i]);
      px[3] = 255;
    }
  }
  return rgba;
}

class RealContext : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    context_ = tesmor_gl::OffscreenContext::create(kSide, kSide, error);
    if (!context_) {
      if (tesmor_support::running_under_ci()) FAIL() << "no OpenGL context under CI: " << error;
      GTEST_SKIP() << "no offscreen OpenGL context on this machine: " << error;
    }
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor4f(1, 1, 1, 1);
  }

  // An orthographic frame of kSide units with x to the right and y upwards.
  static void set_y_up_projection() {
    glViewport(0, 0, kSide, kSide);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, kSide, 0, kSide, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
  }

  // The colour of the pixel at column `col` and row `row` from the top.
  Rgb pixel(const std::vector<uint8_t>& rgba, int col, int row) const {
    const uint8_t* px = &rgba[static_cast<std::size_t>(row * kSide + col) * 4];
    return {px[0], px[1], px[2]};
  }

  std::unique_ptr<tesmor_gl::OffscreenContext> context_;
};

// A texture with the image's row 0 at t = 0, sampled without filtering.
GLuint raw_quadrant_texture() {
  const std::vector<uint8_t> rgba = quadrant_image();
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  return texture;
}

struct Probe {
  double x, y;  // in the y-up frame
  Rgb colour;
};

struct QuadCase {
  const char* what;
  std::function<void()> draw;
  std::vector<Probe> probes;
};

TEST_F(RealContext, TextureOrientationWindingAndRotation) {
  // In the y-up frame the texture's row t = 0 (red, green) lies on the
  // quad's edge of greater y, s = 0 on the edge of smaller x. Back faces are
  // culled, so a quad shows only when its corners run counter-clockwise.
  const QuadCase cases[] = {
      {"square",
       [] { tesmor_square(32, 32, 16); },
       {{24, 40, kRed}, {40, 40, kGreen}, {24, 24, kBlue}, {40, 24, kYellow}, {8, 8, kBlack}}},
      {"square of negative half, turned half a turn",
       [] { tesmor_square(32, 32, -16); },
       {{24, 40, kYellow}, {40, 40, kBlue}, {24, 24, kGreen}, {40, 24, kRed}}},
      {"rectangle at angle 0",
       [] { tesmor_rectangle(32, 32, 16, 8, 0); },
       {{24, 36, kRed}, {40, 36, kGreen}, {24, 28, kBlue}, {40, 28, kYellow}, {32, 44, kBlack}}},
      // A positive angle turns clockwise: the first axis points along -y and
      // the corner of (s, t) = (0, 0) moves from the top left to the top right.
      {"rectangle at angle 90",
       [] { tesmor_rectangle(32, 32, 16, 8, 90); },
       {{36, 40, kRed},
        {36, 24, kGreen},
        {28, 40, kBlue},
        {28, 24, kYellow},
        {44, 32, kBlack},
        {20, 32, kBlack}}},
      {"rectangle at angle -90",
       [] { tesmor_rectangle(32, 32, 16, 8, -90); },
       {{28, 24, kRed}, {28, 40, kGreen}, {36, 24, kBlue}, {36, 40, kYellow}}},
      {"rectangle with both half sizes negative",
       [] { tesmor_rectangle(32, 32, -16, -8, 0); },
       {{24, 36, kYellow}, {40, 28, kRed}}},
      {"rectangle with one half size negative runs clockwise",
       [] { tesmor_rectangle(32, 32, 16, -8, 0); },
       {{24, 36, kBlack}, {40, 28, kBlack}, {32, 32, kBlack}}},
  };
  set_y_up_projection();
  const GLuint texture = raw_quadrant_texture();
  glEnable(GL_TEXTURE_2D);
  glEnable(GL_CULL_FACE);
  glFrontFace(GL_CCW);
  glCullFace(GL_BACK);
  for (const QuadCase& c : cases) {
    glClear(GL_COLOR_BUFFER_BIT);
    c.draw();
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << c.what;
    const std::vector<uint8_t> rgba = context_->read_rgba();
    for (const Probe& p : c.probes) {
      const int col = static_cast<int>(p.x);
      const int row = kSide - 1 - static_cast<int>(p.y);
      EXPECT_EQ(pixel(rgba, col, row), p.colour) << c.what << " at (" << p.x << ", " << p.y << ")";
    }
  }
  // The culled quad was drawn all the same: with culling off it shows.
  glDisable(GL_CULL_FACE);
  glClear(GL_COLOR_BUFFER_BIT);
  tesmor_rectangle(32, 32, 16, -8, 0);
  EXPECT_EQ(pixel(context_->read_rgba(), 24, kSide - 1 - 36), kBlue);
  glDeleteTextures(1, &texture);
}

TEST_F(RealContext, PixelProjectionShowsUploadedImagesUpright) {
  context_->set_pixel_projection();
  const std::vector<uint8_t> image = quadrant_image();
  const GLuint texture = tesmor_gl::make_texture_rgba(16, 16, image.data());
  ASSERT_NE(texture, 0u);
  glEnable(GL_TEXTURE_2D);
  tesmor_square(32, 32, 16);
  tesmor_square(4, 2, 2);  // near the top-left corner, y growing downwards
  const std::vector<uint8_t> rgba = context_->read_rgba();
  EXPECT_EQ(pixel(rgba, 24, 24), kRed);
  EXPECT_EQ(pixel(rgba, 40, 24), kGreen);
  EXPECT_EQ(pixel(rgba, 24, 40), kBlue);
  EXPECT_EQ(pixel(rgba, 40, 40), kYellow);
  EXPECT_NE(pixel(rgba, 4, 1), kBlack);
  EXPECT_EQ(pixel(rgba, 4, kSide - 2), kBlack);

  // read_rgba's first row is the one OpenGL keeps last.
  std::vector<uint8_t> bottom_first(rgba.size());
  glReadPixels(0, 0, kSide, kSide, GL_RGBA, GL_UNSIGNED_BYTE, bottom_first.data());
  EXPECT_EQ(0, std::memcmp(rgba.data(), &bottom_first[(kSide - 1) * kSide * 4], kSide * 4));
  glDeleteTextures(1, &texture);
}

TEST_F(RealContext, StarSpriteIsRoundAndSoft) {
  context_->set_pixel_projection();
  const GLuint sprite = tesmor_gl::make_star_sprite(64);
  ASSERT_NE(sprite, 0u);
  glEnable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  tesmor_square(32, 32, 24);
  const std::vector<uint8_t> rgba = context_->read_rgba();
  EXPECT_EQ(pixel(rgba, 32, 32), (Rgb{255, 255, 255}));  // opaque core
  const int halo = pixel(rgba, 32 + 12, 32)[0];          // half way to the rim
  EXPECT_GT(halo, 20);
  EXPECT_LT(halo, 235);
  // Columns c and 63 - c lie at the same distance from the centre.
  EXPECT_EQ(pixel(rgba, 44, 44), pixel(rgba, 19, 19));
  EXPECT_EQ(pixel(rgba, 44, 19), pixel(rgba, 19, 44));
  EXPECT_EQ(pixel(rgba, 44, 44), pixel(rgba, 44, 19));
  EXPECT_EQ(pixel(rgba, 32 + 23, 32), kBlack);       // faded out at the rim
  EXPECT_EQ(pixel(rgba, 32 + 20, 32 + 20), kBlack);  // round: nothing in the corners
  glDeleteTextures(1, &sprite);
}

}  // namespace
