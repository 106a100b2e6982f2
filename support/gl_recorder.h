// SPDX-License-Identifier: MIT
// A recording stand-in for the four OpenGL entry points the module draws
// with: glBegin, glTexCoord2d, glVertex2d and glEnd.
//
// A test executable that links the tesmor_gl_recorder target defines these
// four functions itself and exports them, so the dynamic linker binds the
// module's references to them ahead of any OpenGL library. Each call is
// recorded with its exact arguments in a list of the calling thread's own.
// Such an executable must not link an OpenGL library itself, and needs no
// context.
#ifndef TESMOR_TESTS_SUPPORT_GL_RECORDER_H
#define TESMOR_TESTS_SUPPORT_GL_RECORDER_H

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <vector>

namespace gl_recorder {

enum class GlCallKind { kBegin, kTexCoord2d, kVertex2d, kEnd };

struct GlCall {
  GlCallKind kind;
  uint32_t mode = 0;  // glBegin's mode; 0 for the other calls
  double a = 0.0;     // first argument of glTexCoord2d / glVertex2d
  double b = 0.0;     // second argument

  // Equal when kind, mode and the bit patterns of a and b are all equal, so
  // that -0 differs from 0 and a NaN equals the same NaN.
  friend bool operator==(const GlCall& lhs, const GlCall& rhs);
};

// Builders for expected sequences.
GlCall begin(uint32_t mode);
GlCall tex_coord(double s, double t);
GlCall vertex(double x, double y);
GlCall end();

// Prints a call with its arguments to 17 significant digits, e.g.
// "glVertex2d(0.99999999999999989, 1)".
std::ostream& operator<<(std::ostream& os, const GlCall& call);

// The calls recorded on this thread since the last clear().
const std::vector<GlCall>& calls();

// Forgets this thread's recorded calls.
void clear();

}  // namespace gl_recorder

#endif  // TESMOR_TESTS_SUPPORT_GL_RECORDER_H
