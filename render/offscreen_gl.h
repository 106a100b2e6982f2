// SPDX-License-Identifier: MIT
// An OpenGL context of its own, with no window and no display: EGL on Mesa's
// surfaceless platform, a desktop OpenGL compatibility (or legacy) context so
// that immediate mode works, and a framebuffer object of RGBA8 pixels as the
// target of all drawing. For programs and tests that draw with the module and
// look at the pixels. Drawing can be multisampled, into a framebuffer of
// several samples a pixel that is resolved whenever the pixels are read.
#ifndef TESMOR_RENDER_OFFSCREEN_GL_H
#define TESMOR_RENDER_OFFSCREEN_GL_H

#include <GL/gl.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tesmor_gl {

// The largest width or height of a framebuffer made here, in pixels.
inline constexpr int kMaxSidePixels = 16384;

// A multisampled framebuffer object of RGBA8 pixels in the current context,
// to draw into and then resolve into a framebuffer of one sample a pixel
// (an offscreen one, or a window's). Its objects belong to the context that
// was current when it was made, which must be current when it is used or
// destroyed.
class MultisampleTarget {
 public:
  // Makes the framebuffer, with `samples` from 2 to the driver's maximum,
  // and binds it for drawing. On failure returns null and says why.
  static std::unique_ptr<MultisampleTarget> create(int width, int height, int samples,
                                                   std::string& error);
  ~MultisampleTarget();
  MultisampleTarget(const MultisampleTarget&) = delete;
  MultisampleTarget& operator=(const MultisampleTarget&) = delete;

  int samples() const { return samples_; }
  void bind() const;
  // Averages the samples of each pixel into `framebuffer` (0 for the
  // window's own), which must be as large, and leaves that one bound.
  void resolve_into(GLuint framebuffer) const;
  // Forgets its objects without deleting them, for when their context has
  // gone or is not current.
  void abandon();

 private:
  MultisampleTarget(int width, int height, int samples)
      : width_(width), height_(height), samples_(samples) {}
  int width_, height_, samples_;
  GLuint framebuffer_ = 0;
  GLuint renderbuffer_ = 0;
};

class OffscreenContext {
 public:
  // Makes the context, makes it current on the calling thread and binds its
  // framebuffer of width x height pixels. On failure returns null and says
  // why in `error`.
  static std::unique_ptr<OffscreenContext> create(int width, int height, std::string& error);
  // The same, drawing with `samples` samples a pixel (0 or 1: one sample,
  // exactly as above); read_rgba resolves them.
  static std::unique_ptr<OffscreenContext> create(int width, int height, int samples,
                                                  std::string& error);
  ~OffscreenContext();
  OffscreenContext(const OffscreenContext&) = delete;
  OffscreenContext& operator=(const OffscreenContext&) = delete;

  int width() const { return width_; }
  int height() const { return height_; }
  int samples() const { return multisample_ ? multisample_->samples() : 1; }

  // Viewport of the whole framebuffer and an orthographic projection in
  // pixels, origin at the top-left corner, y growing downwards; identity
  // model-view matrix.
  void set_pixel_projection();

  // The framebuffer's pixels, RGBA, the top row first. A multisampled
  // framebuffer is resolved first and stays bound for drawing.
  std::vector<uint8_t> read_rgba() const;

  // The same in OpenGL's order, the bottom row first: one copy of the
  // picture and nothing more.
  std::vector<uint8_t> read_rgba_bottom_row_first() const;

 private:
  OffscreenContext(int width, int height) : width_(width), height_(height) {}

  int width_;
  int height_;
  void* display_ = nullptr;  // EGLDisplay
  void* context_ = nullptr;  // EGLContext
  GLuint framebuffer_ = 0;
  GLuint renderbuffer_ = 0;
  std::unique_ptr<MultisampleTarget> multisample_;
};

// Viewport of width x height pixels and an orthographic projection in
// pixels, origin at the top-left corner, y growing downwards; identity
// model-view matrix. For any context, a window's too.
void set_pixel_projection(int width, int height);

// The pixels of the framebuffer bound for reading, RGBA, the top row first.
std::vector<uint8_t> read_framebuffer_rgba(int width, int height);

// Uploads an RGBA image, given top row first, as a new 2D texture with
// mipmaps and leaves it bound. The rows are stored bottom row first, so that
// a quad drawn by tesmor_square in the pixel projection shows the image
// upright. Returns 0 if the image cannot be made into a texture.
GLuint make_texture_rgba(int width, int height, const uint8_t* rgba_top_row_first);

// A soft round white star of size x size pixels: opaque in the middle, its
// alpha falling smoothly to 0 at the rim. Bound, like make_texture_rgba.
GLuint make_star_sprite(int size);

}  // namespace tesmor_gl

#endif  // TESMOR_RENDER_OFFSCREEN_GL_H
