// SPDX-License-Identifier: MIT
// The quads every drawing benchmark draws, and the reference: the same ten
// OpenGL calls as tesmor_square and tesmor_rectangle, made by the caller.
#ifndef TESMOR_BENCH_QUADS_H
#define TESMOR_BENCH_QUADS_H

#include <GL/gl.h>

#include <cmath>
#include <cstddef>
#include <vector>

#include "bench_points.h"

namespace tesmor_bench {

// Quads per iteration.
inline constexpr std::size_t kQuads = 256;

struct Quad {
  double x, y, halfw, halfh, angle;
};

inline const std::vector<Quad>& quads() {
  static const std::vector<Quad> shared = [] {
    const auto& p = points();
    std::vector<Quad> q;
    for (std::size_t i = 0; i < kQuads; ++i) {
      q.push_back({p.lon_deg[i] * 2.0, p.lat_deg[i] * 3.0 + 300.0, 4.0 + p.lat_deg[i] / 30.0,
                   3.0 + p.lon_deg[i] / 120.0, p.lon_deg[kQuads + i]});
    }
    return q;
  }();
  return shared;
}

// tesmor_square's ten calls, with the square's half side in halfw.
inline void inline_square(const Quad& d) {
  glBegin(GL_QUADS);
  glTexCoord2d(0.0, 0.0);
  glVertex2d(d.x - d.halfw, d.y + d.halfw);
  glTexCoord2d(0.0, 1.0);
  glVertex2d(d.x - d.halfw, d.y - d.halfw);
  glTexCoord2d(1.0, 1.0);
  glVertex2d(d.x + d.halfw, d.y - d.halfw);
  glTexCoord2d(1.0, 0.0);
  glVertex2d(d.x + d.halfw, d.y + d.halfw);
  glEnd();
}

// tesmor_rectangle's ten calls.
inline void inline_rectangle(const Quad& d) {
  const double theta = radians_from_degrees(d.angle);
  const double cs = std::cos(theta);
  const double sn = std::sin(theta);
  const double w = d.halfw, h = d.halfh;
  glBegin(GL_QUADS);
  glTexCoord2d(0.0, 0.0);
  glVertex2d(d.x + (h * sn - w * cs), d.y + (h * cs + w * sn));
  glTexCoord2d(0.0, 1.0);
  glVertex2d(d.x + (-w * cs - h * sn), d.y + (w * sn - h * cs));
  glTexCoord2d(1.0, 1.0);
  glVertex2d(d.x + (w * cs - h * sn), d.y + (-h * cs - w * sn));
  glTexCoord2d(1.0, 0.0);
  glVertex2d(d.x + (w * cs + h * sn), d.y + (h * cs - w * sn));
  glEnd();
}

}  // namespace tesmor_bench

#endif  // TESMOR_BENCH_QUADS_H
