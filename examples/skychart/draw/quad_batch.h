// SPDX-License-Identifier: MIT
// Quads waiting to be drawn: the chart first works out every mark (placing
// it with the module's projection) and only then draws them all, so that
// the two steps can be timed apart and the same marks drawn into any
// context.
#ifndef SKYCHART_QUAD_BATCH_H
#define SKYCHART_QUAD_BATCH_H

#include <vector>

namespace skychart {

struct Colour {
  double r, g, b, a;
};

// One quad: a square (tesmor_square with half_w as its half side) or a
// turned rectangle (tesmor_rectangle), in the chart's pixel frame.
struct Quad {
  bool square;
  double x, y, half_w, half_h, angle_degrees;
  Colour colour;
};

struct QuadBatch {
  std::vector<Quad> quads;
  Colour colour{1.0, 1.0, 1.0, 1.0};  // given to the quads added next

  void add_square(double x, double y, double half) {
    quads.push_back({true, x, y, half, half, 0.0, colour});
  }
  void add_rectangle(double x, double y, double half_w, double half_h, double angle_degrees) {
    quads.push_back({false, x, y, half_w, half_h, angle_degrees, colour});
  }
};

}  // namespace skychart

#endif  // SKYCHART_QUAD_BATCH_H
