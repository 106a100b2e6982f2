// SPDX-License-Identifier: MIT
// Needs the OpenGL 1.4 entry point glBlendFuncSeparate.
#define GL_GLEXT_PROTOTYPES 1
#include "render_session.h"

#include <charconv>
#include <utility>
#include <vector>

#include "offscreen_gl.h"
#include "png_io.h"
#include "replace_file.h"

namespace tesmor_run {
namespace {

constexpr int kStarSpritePixels = 64;

// Mesa's llvmpipe keeps every quad of a scene (some 160 bytes each) until
// the scene is flushed, and a flushed scene until its rasterizer threads
// are done with it. So every so many calls the drawing is flushed, and every
// so many flushes the host waits for the rasterizer: that bounds what is
// held to a few megabytes whatever the number of quads, while a queue of
// flushed scenes keeps the rasterizer busy as the script runs.
constexpr int kCallsPerFlush = 4096;
constexpr int kFlushesPerFinish = 16;

bool parse_side(std::string_view text, int& out) {
  int value = 0;
  const auto res = std::from_chars(text.data(), text.data() + text.size(), value);
  if (res.ec != std::errc() || res.ptr != text.data() + text.size()) return false;
  if (value < 1 || value > tesmor_gl::kMaxSidePixels) return false;
  out = value;
  return true;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool parse_picture_size(std::string_view text, int& width_pixels, int& height_pixels) {
  const std::size_t x = text.find('x');
  if (x == std::string_view::npos) return false;
  int w = 0;
  int h = 0;
  if (!parse_side(text.substr(0, x), w) || !parse_side(text.substr(x + 1), h)) return false;
  width_pixels = w;
  height_pixels = h;
  return true;
}

bool parse_rgba_colour(std::string_view text, std::array<uint8_t, 4>& rgba) {
  if (!text.empty() && text.front() == '#') text.remove_prefix(1);
  if (text.size() != 6 && text.size() != 8) return false;
  std::array<uint8_t, 4> out{0, 0, 0, 255};
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int hi = hex_digit(text[i]);
    const int lo = hex_digit(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out[i / 2] = static_cast<uint8_t>(hi * 16 + lo);
  }
  rgba = out;
  return true;
}

std::unique_ptr<RenderSession> RenderSession::begin(const RenderOptions& options,
                                                    std::string& error) {
  std::vector<uint8_t> texture_pixels;
  int texture_width = 0;
  int texture_height = 0;
  if (!options.texture_png.empty() && !tesmor_gl::read_png(options.texture_png, texture_width,
                                                           texture_height, texture_pixels, error)) {
    return nullptr;
  }
  std::string context_error;
  auto context = tesmor_gl::OffscreenContext::create(options.width_pixels, options.height_pixels,
                                                     context_error);
  if (!context) {
    error = "cannot create an OpenGL context to render into: " + context_error;
    return nullptr;
  }
  const GLuint texture =
      options.texture_png.empty()
          ? tesmor_gl::make_star_sprite(kStarSpritePixels)
          : tesmor_gl::make_texture_rgba(texture_width, texture_height, texture_pixels.data());
  if (texture == 0) {
    error = options.texture_png.empty()
                ? std::string("cannot make the star sprite texture")
                : "cannot use '" + options.texture_png + "' (" + std::to_string(texture_width) +
                      "x" + std::to_string(texture_height) + ") as a texture";
    return nullptr;
  }
  context->set_pixel_projection();
  const auto& bg = options.background_rgba;
  glClearColor(bg[0] / 255.0f, bg[1] / 255.0f, bg[2] / 255.0f, bg[3] / 255.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
  glEnable(GL_BLEND);
  // Colour blends "over" the picture; alpha accumulates so that an opaque
  // background stays opaque in the written file.
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  return std::unique_ptr<RenderSession>(new RenderSession(options, std::move(context)));
}

void RenderSession::after_call() {
  if (++calls_since_flush_ < kCallsPerFlush) return;
  calls_since_flush_ = 0;
  if (++flushes_since_finish_ < kFlushesPerFinish) {
    glFlush();
  } else {
    flushes_since_finish_ = 0;
    glFinish();
  }
}

bool RenderSession::finish(std::string& error) {
  // One copy of the picture, in OpenGL's order (bottom row first), which
  // the PNG writer takes as it is.
  const std::vector<uint8_t> rgba = context_->read_rgba_bottom_row_first();
  return write_replacing(
      options_.output_png,
      [&](const std::string& to, std::string& why) {
        return tesmor_gl::write_png_bottom_row_first(to, context_->width(), context_->height(),
                                                     rgba.data(), why);
      },
      error);
}

}  // namespace tesmor_run
