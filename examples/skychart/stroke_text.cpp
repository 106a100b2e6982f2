// SPDX-License-Identifier: MIT
#include "stroke_text.h"

#include "line_work.h"

namespace skychart {

namespace {

// Glyph cell: x from 0 to 1, y from 0 (top) to 2 (bottom).
constexpr double kAdvance = 1.5;  // cell width plus spacing, in cell units

struct Stroke {
  double x0, y0, x1, y1;
};

// Seven segments, in the order a (top), b, c, d (bottom), e, f, g (middle).
constexpr Stroke kSegments[7] = {{0, 0, 1, 0}, {1, 0, 1, 1}, {1, 1, 1, 2}, {0, 2, 1, 2},
                                 {0, 1, 0, 2}, {0, 0, 0, 1}, {0, 1, 1, 1}};
constexpr unsigned kDigitSegments[10] = {0x3f, 0x06, 0x5b, 0x4f, 0x66,
                                         0x6d, 0x7d, 0x07, 0x7f, 0x6f};

void draw_stroke(const Stroke& s, ChartPoint origin, double unit, double stroke_px) {
  draw_line({origin.x + s.x0 * unit, origin.y + s.y0 * unit},
            {origin.x + s.x1 * unit, origin.y + s.y1 * unit}, stroke_px);
}

}  // namespace

double stroke_text_width(std::string_view text, double height_px) {
  if (text.empty()) return 0.0;
  const double unit = height_px / 2.0;
  return unit * (kAdvance * static_cast<double>(text.size()) - (kAdvance - 1.0));
}

void draw_stroke_text(std::string_view text, ChartPoint top_left, double height_px,
                      double stroke_px) {
  const double unit = height_px / 2.0;
  ChartPoint origin = top_left;
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      const unsigned mask = kDigitSegments[c - '0'];
      for (int s = 0; s < 7; ++s) {
        if (mask & (1u << s)) draw_stroke(kSegments[s], origin, unit, stroke_px);
      }
    } else if (c == 'N') {
      for (const Stroke& s : {Stroke{0, 0, 0, 2}, Stroke{0, 0, 1, 2}, Stroke{1, 2, 1, 0}}) {
        draw_stroke(s, origin, unit, stroke_px);
      }
    } else if (c == 'E') {
      for (const int s : {0, 3, 4, 5, 6}) draw_stroke(kSegments[s], origin, unit, stroke_px);
    } else if (c == 'o') {
      // A small raised square stands for the degree sign.
      for (const Stroke& s : {Stroke{0.2, 0, 0.7, 0}, Stroke{0.7, 0, 0.7, 0.5},
                              Stroke{0.7, 0.5, 0.2, 0.5}, Stroke{0.2, 0.5, 0.2, 0}}) {
        draw_stroke(s, origin, unit, stroke_px);
      }
    }
    origin.x += kAdvance * unit;
  }
}

}  // namespace skychart
