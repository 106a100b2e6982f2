// SPDX-License-Identifier: MIT
// A tiny stroke font for chart labels: digits in seven segments, the
// letters N and E, and the degree sign, drawn with line work.
#ifndef SKYCHART_STROKE_TEXT_H
#define SKYCHART_STROKE_TEXT_H

#include <string_view>

#include "chart_view.h"

namespace skychart {

// Width in pixels of `text` at glyph height `height_px`.
double stroke_text_width(std::string_view text, double height_px);

// Draws `text` with its top-left corner at `top_left`; characters other
// than 0-9, N, E, ' ' and 'o' (the degree sign) are left as blanks.
void draw_stroke_text(std::string_view text, ChartPoint top_left, double height_px,
                      double stroke_px);

}  // namespace skychart

#endif  // SKYCHART_STROKE_TEXT_H
