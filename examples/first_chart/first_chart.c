/* SPDX-License-Identifier: MIT */
/* A first chart: first_chart STARS OUT.png. Each line of STARS, "ra_deg
 * dec_deg" (blank lines and # lines skipped), is a star, projected with
 * tesmor_stereo and drawn as a white square with tesmor_square in an
 * offscreen OpenGL picture, 512 x 512 pixels and 30 degrees across about
 * RA 84, Dec 0 (Orion), north up, east left. The PNG is written to
 * OUT.png.part and renamed to OUT.png only when complete. */
#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <png.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <tesmor.h>

enum { SIDE = 512, STAR_HALF = 4 };
static const double CENTRE_RA_DEG = 84.0, CENTRE_DEC_DEG = 0.0, FOV_DEG = 30.0;

/* The module's rule: the product with pi first, then the quotient. */
static double radians(double deg) { return deg * 3.14159265358979323846 / 180.0; }

static int fail(const char* what, const char* name) {
  fprintf(stderr, "first_chart: %s%s\n", what, name);
  return 1;
}

int main(int argc, char** argv) {
  if (argc != 3) return fail("usage: first_chart STARS OUT.png", "");
  FILE* stars = fopen(argv[1], "r");
  if (!stars) return fail("cannot read ", argv[1]);

  /* An OpenGL context with no window, drawing into a framebuffer object. */
  EGLDisplay egl = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, NULL);
  const EGLint want[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE, 0, EGL_NONE};
  EGLConfig config;
  EGLint configs = 0;
  if (!eglInitialize(egl, NULL, NULL) || !eglBindAPI(EGL_OPENGL_API) ||
      !eglChooseConfig(egl, want, &config, 1, &configs) || configs < 1)
    return fail("no EGL display for desktop OpenGL", "");
  EGLContext context = eglCreateContext(egl, config, EGL_NO_CONTEXT, NULL);
  if (!eglMakeCurrent(egl, EGL_NO_SURFACE, EGL_NO_SURFACE, context))
    return fail("no OpenGL context", "");
  GLuint framebuffer, renderbuffer;
  glGenRenderbuffers(1, &renderbuffer);
  glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, SIDE, SIDE);
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
    return fail("no framebuffer", "");

  /* Pixels with the origin at the top left and y down, like tesmor_stereo's
   * y (north toward smaller y). No texture is bound: plain squares. */
  glViewport(0, 0, SIDE, SIDE);
  glMatrixMode(GL_PROJECTION);
  glOrtho(0, SIDE, SIDE, 0, -1, 1);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glColor3f(1, 1, 1);

  char line[256];
  double ra_deg, dec_deg, x, y;
  while (fgets(line, sizeof line, stars)) {
    if (!strchr(line, '\n') && !feof(stars)) return fail("line too long in ", argv[1]);
    if (line[0] == '#' || strspn(line, " \t\r\n") == strlen(line)) continue;
    if (sscanf(line, "%lf %lf", &ra_deg, &dec_deg) != 2) return fail("bad line in ", argv[1]);
    /* Larger longitude lands toward larger x; seen from inside the sphere
     * east is on the left, so the longitude is minus the right ascension. */
    tesmor_stereo(radians(-ra_deg), radians(dec_deg), radians(-CENTRE_RA_DEG),
                  radians(CENTRE_DEC_DEG), radians(FOV_DEG), SIDE / 2.0, SIDE / 2.0, &x, &y);
    tesmor_square(x, y, STAR_HALF);
  }
  if (ferror(stars) || fclose(stars) != 0) return fail("cannot read ", argv[1]);

  unsigned char* pixels = malloc(SIDE * SIDE * 4);
  if (!pixels) return fail("out of memory", "");
  glReadPixels(0, 0, SIDE, SIDE, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  char part[4096];
  if (snprintf(part, sizeof part, "%s.part", argv[2]) >= (int)sizeof part)
    return fail("name too long: ", argv[2]);
  FILE* out = fopen(part, "wbx"); /* x: never over an existing file */
  if (!out) return fail("cannot create ", part);
  png_image image = {
      .version = PNG_IMAGE_VERSION, .width = SIDE, .height = SIDE, .format = PNG_FORMAT_RGBA};
  /* A negative row stride: OpenGL gives the bottom row first. */
  int written = png_image_write_to_stdio(&image, out, 0, pixels, -SIDE * 4, NULL);
  written = fclose(out) == 0 && written;
  if (!written || rename(part, argv[2]) != 0) {
    remove(part);
    return fail("cannot write ", argv[2]);
  }
  free(pixels);
  return 0;
}
