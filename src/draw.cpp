// SPDX-License-Identifier: MIT
// Textured quads in the caller's current OpenGL context, immediate mode.
// Each call makes exactly ten OpenGL calls and touches no other state than
// the current texture coordinate.
#include <GL/gl.h>

#include <cmath>

#include "arith.h"
#include "tesmor.h"

extern "C" {

void tesmor_square(double x, double y, double half) {
  glBegin(GL_QUADS);
  glTexCoord2d(0.0, 0.0);
  glVertex2d(x - half, y + half);
  glTexCoord2d(0.0, 1.0);
  glVertex2d(x - half, y - half);
  glTexCoord2d(1.0, 1.0);
  glVertex2d(x + half, y - half);
  glTexCoord2d(1.0, 0.0);
  glVertex2d(x + half, y + half);
  glEnd();
}

void tesmor_rectangle(double x, double y, double halfw, double halfh, double angle_deg) {
  const double theta = tesmor::radians_from_degrees(angle_deg);
  const double cs = std::cos(theta);
  const double sn = std::sin(theta);
  // Each corner is its offset from the centre turned by the rows (cs, sn)
  // and (-sn, cs), formed first and then added to the centre.
  glBegin(GL_QUADS);
  glTexCoord2d(0.0, 0.0);  // offset (-halfw, +halfh)
  glVertex2d(x + (halfh * sn - halfw * cs), y + (halfh * cs + halfw * sn));
  glTexCoord2d(0.0, 1.0);  // offset (-halfw, -halfh)
  glVertex2d(x + (-halfw * cs - halfh * sn), y + (halfw * sn - halfh * cs));
  glTexCoord2d(1.0, 1.0);  // offset (+halfw, -halfh)
  glVertex2d(x + (halfw * cs - halfh * sn), y + (-halfh * cs - halfw * sn));
  glTexCoord2d(1.0, 0.0);  // offset (+halfw, +halfh)
  glVertex2d(x + (halfw * cs + halfh * sn), y + (halfh * cs - halfw * sn));
  glEnd();
}

}  // extern "C"
