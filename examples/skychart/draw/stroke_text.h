// SPDX-License-Identifier: MIT
// A stroke font for chart labels: capital letters, digits, the degree sign
// and a few marks, each glyph a few straight strokes drawn as line work.
#ifndef SKYCHART_STROKE_TEXT_H
#define SKYCHART_STROKE_TEXT_H

#include <string_view>

#include "chart_view.h"
#include "quad_batch.h"

namespace skychart {

// Width in pixels of `text` with capitals `height_px` tall. Glyphs stand on
// a cell 6 units tall (the capitals' height) and each advances by its width
// plus 1.4 units; the text's width is the sum of the advances less the last
// 1.4, times height_px / 6. Widths in units: digits 3.6; capitals 4, except
// E F J 3.6, I 2, L 3.4, M 4.6, O Q V 4.2, W 5; h 3.4, m 4.4, s 3; + 3.6,
// - 3, . 0.8, ' 0.8, the degree sign 2.4; space and anything unknown 2.4.
// Small letters other than h, m and s are their capitals. Strokes stay
// within the cell, but for Q's tail, 0.4 units below it; their ink reaches
// half the stroke width beyond the strokes.
double stroke_text_width(std::string_view text, double height_px);

// Adds `text` with its top-left corner at `top_left`. Knows A-Z (small
// letters are drawn as capitals, except h, m and s, kept small for hours,
// minutes and seconds), 0-9, space, + - . ' and the degree sign, as UTF-8 "°" or as
// the Latin-1 byte 0xb0. Anything else leaves a blank.
void draw_stroke_text(QuadBatch& batch, std::string_view text, ChartPoint top_left,
                      double height_px, double stroke_px);

}  // namespace skychart

#endif  // SKYCHART_STROKE_TEXT_H
