// SPDX-License-Identifier: MIT
#include "line_work.h"

#include <cmath>

namespace skychart {

namespace {

bool finite(ChartPoint p) { return std::isfinite(p.x) && std::isfinite(p.y); }

}  // namespace

void draw_line(QuadBatch& batch, ChartPoint a, ChartPoint b, double width_px) {
  if (!finite(a) || !finite(b)) return;
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double length = std::hypot(dx, dy);
  // tesmor_rectangle turns its first axis from +x to (cos, -sin) of the
  // angle, so a line along (dx, dy) takes the angle atan2(-dy, dx).
  const double angle_degrees = std::atan2(-dy, dx) * 180.0 / kPi;
  batch.add_rectangle(0.5 * (a.x + b.x), 0.5 * (a.y + b.y), 0.5 * length + 0.5 * width_px,
                      0.5 * width_px, angle_degrees);
}

void draw_sky_curve(QuadBatch& batch, const ChartView& view,
                    const std::function<ChartPoint(double)>& curve, int steps, double width_px) {
  const double w = view.width_px, h = view.height_px;
  // Pieces longer than this are jumps across the far side, not curve.
  const double longest = 0.25 * std::hypot(w, h);
  const auto near_chart = [&](ChartPoint p) {
    return p.x > -w && p.x < 2.0 * w && p.y > -h && p.y < 2.0 * h;
  };
  ChartPoint previous = curve(0.0);
  for (int i = 1; i <= steps; ++i) {
    const ChartPoint next = curve(static_cast<double>(i) / steps);
    if (finite(previous) && finite(next) && near_chart(previous) && near_chart(next) &&
        std::hypot(next.x - previous.x, next.y - previous.y) < longest) {
      draw_line(batch, previous, next, width_px);
    }
    previous = next;
  }
}

}  // namespace skychart
