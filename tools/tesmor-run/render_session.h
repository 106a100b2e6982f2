// SPDX-License-Identifier: MIT
// Rendering a script's drawing calls into a picture: an offscreen OpenGL
// context made current before the script runs, with a projection in pixels
// (origin top left, y growing downwards, so that tesmor.stereo results go
// straight to tesmor.square), a bound texture and blending; afterwards the
// picture is written to a PNG file.
#ifndef TESMOR_RUN_RENDER_SESSION_H
#define TESMOR_RUN_RENDER_SESSION_H

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "offscreen_gl.h"

namespace tesmor_run {

struct RenderOptions {
  int width_pixels = 0;
  int height_pixels = 0;
  std::string output_png;
  std::string texture_png;  // empty: the built-in star sprite
  std::array<uint8_t, 4> background_rgba{0, 0, 0, 255};
};

// "WIDTHxHEIGHT", each a whole number from 1 to 16384.
bool parse_picture_size(std::string_view text, int& width_pixels, int& height_pixels);

// "RRGGBB" or "RRGGBBAA" in hexadecimal, with or without a leading '#'.
bool parse_rgba_colour(std::string_view text, std::array<uint8_t, 4>& rgba);

class RenderSession {
 public:
  // Makes the context current, clears it to the background and binds the
  // texture. On failure returns null with the reason in `error`.
  static std::unique_ptr<RenderSession> begin(const RenderOptions& options, std::string& error);

  // Called after each script call: every so many calls, hands what was
  // drawn so far to the driver, so that it renders and frees it instead of
  // holding the whole scene until the picture is read.
  void after_call();

  // Writes what was drawn to the output file, replacing an earlier file of
  // that name only once the new one is complete (write_replacing).
  bool finish(std::string& error);

 private:
  RenderSession(RenderOptions options, std::unique_ptr<tesmor_gl::OffscreenContext> context)
      : options_(std::move(options)), context_(std::move(context)) {}

  RenderOptions options_;
  std::unique_ptr<tesmor_gl::OffscreenContext> context_;
  int calls_since_flush_ = 0;
  int flushes_since_finish_ = 0;
};

}  // namespace tesmor_run

#endif  // TESMOR_RUN_RENDER_SESSION_H
