// SPDX-License-Identifier: MIT
// The recording entry points and the per-thread list they write to.
#include "gl_recorder.h"

#include <GL/gl.h>

#include <cstring>
#include <iomanip>
#include <ostream>

namespace gl_recorder {
namespace {

// Replaces four OpenGL functions with ones that append a GlCall to a list, which a test then
// compares with the sequence it expects. The entry points use the same builders as the tests, so
// recorded and expected calls have the same form. The list is local to each thread and created on
// first use, so drawing, calls() and clear() must happen on one thread to see the same data.
std::vector<GlCall>& thread_calls() {
  thread_local std::vector<GlCall> recorded;
  return recorded;
}

// Compares as integers because == on doubles takes 0.0 and -0.0 as equal, though the sign bit
// differs, and takes NaN as unequal to itself.
bool same_bits(double lhs, double rhs) {
  uint64_t l;
  uint64_t r;
  std::memcpy(&l, &lhs, sizeof l);
  std::memcpy(&r, &rhs, sizeof r);
  return l == r;
}

}  // namespace

bool operator==(const GlCall& lhs, const GlCall& rhs) {
  return lhs.kind == rhs.kind && lhs.mode == rhs.mode && same_bits(lhs.a, rhs.a) &&
         same_bits(lhs.b, rhs.b);
}

// Fields a call does not use are zero in all four builders, since equality compares every field
// whatever the kind.
GlCall begin(uint32_t mode) { return {GlCallKind::kBegin, mode, 0.0, 0.0}; }
GlCall tex_coord(double s, double t) { return {GlCallKind::kTexCoord2d, 0, s, t}; }
GlCall vertex(double x, double y) { return {GlCallKind::kVertex2d, 0, x, y}; }
GlCall end() { return {GlCallKind::kEnd, 0, 0.0, 0.0}; }

std::ostream& operator<<(std::ostream& os, const GlCall& call) {
  const auto flags = os.flags();
  // 17 significant digits tell any two different finite doubles apart, so a mismatch in the last
  // bit shows in a failure message.
  const auto precision = os.precision(17);
  switch (call.kind) {
    case GlCallKind::kBegin:
      os << "glBegin(" << call.mode << ")";
      break;
    case GlCallKind::kTexCoord2d:
      os << "glTexCoord2d(" << call.a << ", " << call.b << ")";
      break;
    case GlCallKind::kVertex2d:
      os << "glVertex2d(" << call.a << ", " << call.b << ")";
      break;
    case GlCallKind::kEnd:
      os << "glEnd()";
      break;
  }
  os.precision(precision);
  os.flags(flags);
  return os;
}

// This is the live list, not a snapshot: later recorded calls and clear() change it and can
// invalidate iterators into it.
const std::vector<GlCall>& calls() { return thread_calls(); }

void clear() { thread_calls().clear(); }

}  // namespace gl_recorder

// The entry points themselves, with the signatures of <GL/gl.h>. They are
// exported from the executable so that a loaded module binds to them.
#define GL_RECORDER_EXPORT __attribute__((visibility("default")))

extern "C" {

GL_RECORDER_EXPORT void glBegin(GLenum mode) {
  gl_recorder::thread_calls().push_back(gl_recorder::begin(mode));
}

GL_RECORDER_EXPORT void glTexCoord2d(GLdouble s, GLdouble t) {
  gl_recorder::thread_calls().push_back(gl_recorder::tex_coord(s, t));
}

GL_RECORDER_EXPORT void glVertex2d(GLdouble x, GLdouble y) {
  gl_recorder::thread_calls().push_back(gl_recorder::vertex(x, y));
}

GL_RECORDER_EXPORT void glEnd(void) { gl_recorder::thread_calls().push_back(gl_recorder::end()); }

}  // extern "C"
