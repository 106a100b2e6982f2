// SPDX-License-Identifier: MIT
// The surfaceless EGL context, its framebuffer and the textures drawn with.
#define GL_GLEXT_PROTOTYPES 1
#include "offscreen_gl.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace tesmor_gl {
namespace {

// Largest framebuffer side accepted before asking the driver.

bool has_extension(const char* list, const char* name) {
  // A null list counts as empty, so an EGL that cannot answer the query is reported as lacking the
  // extension.
  if (!list) return false;
  const std::size_t n = std::strlen(name);
  for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += n) {
    // Only a whole word counts. Looking for EGL_KHR_image in "EGL_KHR_image_base EGL_KHR_image",
    // the first hit is followed by '_' and passed over, and the second ends the string and
    // matches. Testing p == list first keeps p[-1] from reading before the string.
    const bool starts = p == list || p[-1] == ' ';
    const bool ends = p[n] == '\0' || p[n] == ' ';
    if (starts && ends) return true;
  }
  return false;
}

// eglGetError reports the thread's latest EGL call and resets the code, so this must run before
// any other EGL call follows the failed one.
std::string egl_error_text(const char* what) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%04x", static_cast<unsigned>(eglGetError()));
  return std::string(what) + " failed (EGL error " + code + ")";
}

// A compatibility profile context where the driver offers one, otherwise a
// legacy context of whatever version it gives without attributes. Both keep
// glBegin/glEnd.
EGLContext create_compatibility_context(EGLDisplay display, EGLConfig config) {
  const EGLint compatibility[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                  EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
  EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, compatibility);
  // An EGL that rejects the profile attribute returns no context, hence the second try. Whether
  // the context really has glBegin is settled by the test in OffscreenContext::create.
  if (context == EGL_NO_CONTEXT) {
    context = eglCreateContext(display, config, EGL_NO_CONTEXT, nullptr);
  }
  return context;
}

// Makes a framebuffer with one RGBA8 colour renderbuffer of `samples` samples
// a pixel (0: a plain one) and leaves it bound; false if it is incomplete.
bool make_colour_framebuffer(int width, int height, int samples, GLuint& framebuffer,
                             GLuint& renderbuffer) {
  // Both names reach the caller's variables before anything can fail, so after a false return the
  // caller still has them to delete.
  glGenRenderbuffers(1, &renderbuffer);
  glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
  if (samples > 0) {
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, width, height);
  } else {
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
  }
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer);
  return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

}  // namespace

// Needs a current context. On success the new framebuffer stays bound, so drawing goes to it at
// once; on failure the result is null and error says why.
std::unique_ptr<MultisampleTarget> MultisampleTarget::create(int width, int height, int samples,
                                                             std::string& error) {
  GLint max_samples = 0;
  glGetIntegerv(GL_MAX_SAMPLES, &max_samples);
  // With a maximum of 8, both 1 and 16 are refused. If the query sets nothing, max_samples stays 0
  // and every count is refused.
  if (samples < 2 || samples > max_samples) {
    error = std::to_string(samples) + " samples a pixel asked for; this OpenGL offers 2 to " +
            std::to_string(max_samples);
    return nullptr;
  }
  // The object exists before its OpenGL names do, so the early return below deletes them through
  // the destructor.
  std::unique_ptr<MultisampleTarget> self(new MultisampleTarget(width, height, samples));
  if (!make_colour_framebuffer(width, height, samples, self->framebuffer_, self->renderbuffer_)) {
    error = "cannot make a " + std::to_string(width) + "x" + std::to_string(height) +
            " RGBA framebuffer of " + std::to_string(samples) + " samples a pixel";
    return nullptr;
  }
  return self;
}

// Deletion acts on whichever context is current, so the context that made these names must be
// current here, unless abandon() has zeroed them.
MultisampleTarget::~MultisampleTarget() {
  if (framebuffer_) glDeleteFramebuffers(1, &framebuffer_);
  if (renderbuffer_) glDeleteRenderbuffers(1, &renderbuffer_);
}

// Forgets the names without an OpenGL call, for when the owning context is not current; the
// destructor then deletes nothing.
void MultisampleTarget::abandon() { framebuffer_ = renderbuffer_ = 0; }

void MultisampleTarget::bind() const { glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_); }

// glReadPixels cannot read a multisampled framebuffer, so the samples of each pixel are first
// combined into the plain framebuffer given.
void MultisampleTarget::resolve_into(GLuint framebuffer) const {
  glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
  // The two rectangles have the same size because a multisampled blit may not scale.
  glBlitFramebuffer(0, 0, width_, height_, 0, 0, width_, height_, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  // Leaves the destination bound for reading too, so a following glReadPixels takes the resolved
  // picture; callers that go on drawing must call bind() again.
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
}

std::unique_ptr<OffscreenContext> OffscreenContext::create(int width, int height,
                                                           std::string& error) {
  return create(width, height, 0, error);
}

// On success the new context is current on the calling thread, with the pixel projection set and
// the framebuffer to draw into bound. Each step relies on the one before it, from display to
// configuration, context and framebuffer.
std::unique_ptr<OffscreenContext> OffscreenContext::create(int width, int height, int samples,
                                                           std::string& error) {
  if (width <= 0 || height <= 0 || width > kMaxSidePixels || height > kMaxSidePixels) {
    error = "picture size " + std::to_string(width) + "x" + std::to_string(height) +
            " is not from 1x1 to " + std::to_string(kMaxSidePixels) + "x" +
            std::to_string(kMaxSidePixels);
    return nullptr;
  }
  const char* client_extensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (!has_extension(client_extensions, "EGL_MESA_platform_surfaceless")) {
    error =
        "EGL offers no surfaceless platform (EGL_MESA_platform_surfaceless); "
        "Mesa's EGL (libegl-mesa0) is needed";
    return nullptr;
  }
  const auto get_platform_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
      eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (!get_platform_display) {
    error = "EGL has no eglGetPlatformDisplayEXT";
    return nullptr;
  }
  EGLDisplay display =
      get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display == EGL_NO_DISPLAY) {
    error = egl_error_text("eglGetPlatformDisplayEXT(surfaceless)");
    return nullptr;
  }
  EGLint major = 0;
  EGLint minor = 0;
  // Initialising a display that is already initialised is allowed, which a second context in the
  // process relies on, since the destructor leaves the display running.
  if (!eglInitialize(display, &major, &minor)) {
    error = egl_error_text("eglInitialize");
    return nullptr;
  }
  if (!has_extension(eglQueryString(display, EGL_EXTENSIONS), "EGL_KHR_surfaceless_context")) {
    error = "the EGL display cannot make a context current without a surface";
    return nullptr;
  }
  // The bound API is per-thread state and starts as OpenGL ES; without this call eglCreateContext
  // would not make a desktop OpenGL context.
  if (!eglBindAPI(EGL_OPENGL_API)) {
    error = egl_error_text("eglBindAPI(EGL_OPENGL_API)");
    return nullptr;
  }
  // A surface type of 0 asks for no surface support. Left out, it would default to EGL_WINDOW_BIT
  // and rule out configurations without windows.
  const EGLint config_attributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE, 0,
                                      EGL_NONE};
  EGLConfig config = nullptr;
  EGLint configs = 0;
  // eglChooseConfig also succeeds when nothing matches, so the count has to be tested as well.
  if (!eglChooseConfig(display, config_attributes, &config, 1, &configs) || configs < 1) {
    error = "EGL has no configuration for desktop OpenGL";
    return nullptr;
  }
  EGLContext context = create_compatibility_context(display, config);
  if (context == EGL_NO_CONTEXT) {
    error = egl_error_text("eglCreateContext(desktop OpenGL)");
    return nullptr;
  }
  if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
    // The error text is taken before eglDestroyContext, which would replace the code.
    error = egl_error_text("eglMakeCurrent");
    eglDestroyContext(display, context);
    return nullptr;
  }

  // From here self owns the context: each early return below runs the destructor, which frees the
  // OpenGL objects and the context.
  std::unique_ptr<OffscreenContext> self(new OffscreenContext(width, height));
  self->display_ = display;
  self->context_ = context;
  if (!make_colour_framebuffer(width, height, 0, self->framebuffer_, self->renderbuffer_)) {
    error = "cannot make a " + std::to_string(width) + "x" + std::to_string(height) +
            " RGBA framebuffer";
    return nullptr;
  }
  // Immediate mode is the point of the context: make sure it is there.
  while (glGetError() != GL_NO_ERROR) {
  }
  // An empty pair draws nothing, but raises an error where immediate mode is absent. Older errors
  // are drained first, so that one found afterwards comes from this pair.
  glBegin(GL_QUADS);
  glEnd();
  if (glGetError() != GL_NO_ERROR) {
    error = "the OpenGL context has no immediate mode (glBegin/glEnd)";
    return nullptr;
  }
  // Counts of 0 and 1 keep the plain framebuffer alone. Above that, drawing goes to the
  // multisampled one, and framebuffer_ only receives its resolved picture.
  if (samples > 1) {
    self->multisample_ = MultisampleTarget::create(width, height, samples, error);
    if (!self->multisample_) return nullptr;
  }
  self->set_pixel_projection();
  return self;
}

OffscreenContext::~OffscreenContext() {
  auto display = static_cast<EGLDisplay>(display_);
  auto context = static_cast<EGLContext>(context_);
  // Another context made current since stays current.
  if (eglGetCurrentContext() == context) {
    // Reset by hand while the context is current: left to member destruction, it would run after
    // the body, when the context is already gone.
    multisample_.reset();
    if (framebuffer_) glDeleteFramebuffers(1, &framebuffer_);
    if (renderbuffer_) glDeleteRenderbuffers(1, &renderbuffer_);
    // A context that is still current is only marked for destruction, so it is released first.
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  } else if (multisample_) {
    // With another context current, deleting by name could hit that context's objects. The names
    // are dropped instead, and the objects go with their own context.
    multisample_->abandon();
  }
  eglDestroyContext(display, context);
  // The display is left initialised: it is shared by every context of the
  // process on the same platform, and terminating it would end theirs too.
}

void set_pixel_projection(int width, int height) {
  glViewport(0, 0, width, height);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // Bottom and top are given swapped, so y grows downward: in a 200x100 picture (0, 0) is the top
  // left corner and (200, 100) the bottom right.
  glOrtho(0.0, width, height, 0.0, -1.0, 1.0);
  // The model-view matrix is left selected, so the caller's later matrix calls do not alter the
  // projection.
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

// The qualified name is needed, as the member of the same name hides the free function here.
void OffscreenContext::set_pixel_projection() { tesmor_gl::set_pixel_projection(width_, height_); }

static std::vector<uint8_t> read_framebuffer_rgba_bottom_row_first(int width, int height) {
  // The product is formed in size_t: 30000x30000 pixels take 3.6 billion bytes, more than a 32-bit
  // int holds.
  std::vector<uint8_t> pixels(static_cast<std::size_t>(width) * 4 *
                              static_cast<std::size_t>(height));
  // Rows must be packed tightly to fit the buffer. Under an alignment of 8, a row of 3 pixels
  // would take 16 bytes instead of 12.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  return pixels;
}

std::vector<uint8_t> read_framebuffer_rgba(int width, int height) {
  // OpenGL's rows start at the bottom of the picture: swap them in place,
  // so that the picture is held once.
  std::vector<uint8_t> pixels = read_framebuffer_rgba_bottom_row_first(width, height);
  const std::size_t row_bytes = static_cast<std::size_t>(width) * 4;
  std::vector<uint8_t> row(row_bytes);
  // With 5 rows this swaps 0 with 4 and 1 with 3; the middle row stays where it is.
  for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
    uint8_t* a = &pixels[static_cast<std::size_t>(top) * row_bytes];
    uint8_t* b = &pixels[static_cast<std::size_t>(bottom) * row_bytes];
    std::memcpy(row.data(), a, row_bytes);
    std::memcpy(a, b, row_bytes);
    std::memcpy(b, row.data(), row_bytes);
  }
  return pixels;
}

// Needs this object's context to be current. The multisampled framebuffer is bound again after the
// read, so that drawing can go on where it left off.
std::vector<uint8_t> OffscreenContext::read_rgba_bottom_row_first() const {
  if (multisample_) multisample_->resolve_into(framebuffer_);
  std::vector<uint8_t> pixels = read_framebuffer_rgba_bottom_row_first(width_, height_);
  if (multisample_) multisample_->bind();
  return pixels;
}

std::vector<uint8_t> OffscreenContext::read_rgba() const {
  if (multisample_) multisample_->resolve_into(framebuffer_);
  std::vector<uint8_t> pixels = read_framebuffer_rgba(width_, height_);
  if (multisample_) multisample_->bind();
  return pixels;
}

// Returns 0 on failure. Otherwise the caller owns the texture, which is left bound to
// GL_TEXTURE_2D.
GLuint make_texture_rgba(int width, int height, const uint8_t* rgba_top_row_first) {
  GLint max_side = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_side);
  if (width <= 0 || height <= 0 || width > max_side || height > max_side || !rgba_top_row_first) {
    return 0;
  }
  // The module draws texture row t = 0 at the quad's edge of greater y, which
  // the pixel projection shows at the bottom: store the picture's last row
  // first.
  const std::size_t row_bytes = static_cast<std::size_t>(width) * 4;
  std::vector<uint8_t> bottom_first(row_bytes * static_cast<std::size_t>(height));
  for (int row = 0; row < height; ++row) {
    std::memcpy(&bottom_first[static_cast<std::size_t>(row) * row_bytes],
                rgba_top_row_first + static_cast<std::size_t>(height - 1 - row) * row_bytes,
                row_bytes);
  }
  // Drains older errors, so that the check after the upload sees only those raised from here on.
  while (glGetError() != GL_NO_ERROR) {
  }
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
               bottom_first.data());
  if (glGetError() != GL_NO_ERROR) {
    glDeleteTextures(1, &texture);
    return 0;
  }
  // Mipmaps keep small quads of a large texture smooth. glGenerateMipmap
  // comes with the framebuffer objects the context already depends on.
  glGenerateMipmap(GL_TEXTURE_2D);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  // Clamping keeps linear filtering at an edge from blending in texels of the opposite edge, as
  // the default repeat would.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  if (glGetError() != GL_NO_ERROR) {
    glDeleteTextures(1, &texture);
    return 0;
  }
  return texture;
}

GLuint make_star_sprite(int size) {
  if (size <= 0) return 0;
  std::vector<uint8_t> rgba(static_cast<std::size_t>(size) * static_cast<std::size_t>(size) * 4);
  const double centre = 0.5 * size;
  for (int row = 0; row < size; ++row) {
    for (int col = 0; col < size; ++col) {
      // Distance of the pixel's centre from the sprite's centre, 1 at the rim.
      const double dx = (col + 0.5 - centre) / centre;
      // For size 4 the centre is 2 and the pixel centres lie at -0.75, -0.25, 0.25 and 0.75;
      // corner pixels have r above 1 and end up with alpha 0.
      const double dy = (row + 0.5 - centre) / centre;
      const double r = std::sqrt(dx * dx + dy * dy);
      // A bright core with a soft halo, brought down to 0 just inside the rim.
      const double glow = std::exp(-5.0 * r * r);
      // Stays 1 up to r = 0.75, then falls linearly to 0 at r = 1.
      const double rim = std::clamp((1.0 - r) / 0.25, 0.0, 1.0);
      // Full up to r = 0.15 and gone at 0.3. At r = 0.5 only the halo is left: exp(-1.25) is about
      // 0.287, stored as alpha 73.
      const double core = std::clamp((0.3 - r) / 0.15, 0.0, 1.0);
      const double alpha = std::max(core, glow * rim);
      uint8_t* px = &rgba[(static_cast<std::size_t>(row) * size + col) * 4];
      // White even where transparent, so filtering and mipmaps do not darken the halo; the shape
      // lies in alpha alone.
      px[0] = px[1] = px[2] = 255;
      // Both terms of alpha lie in [0, 1], so the rounded value fits a byte.
      px[3] = static_cast<uint8_t>(std::lround(255.0 * alpha));
    }
  }
  return make_texture_rgba(size, size, rgba.data());
}

}  // namespace tesmor_gl
