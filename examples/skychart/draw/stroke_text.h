// SPDX-License-Identifier: MIT
// A stroke font for chart labels: capital letters, digits, the degree sign
// and a few marks, each glyph a few straight strokes drawn as line work.
#ifndef SKYCHART_STROKE_TEXT_H
#define SKYCHART_STROKE_TEXT_H

#include <string_view>

#include "chart_view.h"
#include "quad_batch.h"

namespace skychart {

// Width in pixels of `text` with capitals `height_px` tall.
double stroke_text_width(std::string_view text, double height_px);

// Adds `text` with its top-left corner at `top_left`. Knows A-Z (small
// letters are drawn as capitals, except h and m, kept small for hours and
// minutes), 0-9, space, + - . ' and the degree sign, as UTF-8 "°" or as
// the Latin-1 byte 0xb0. Anything else leaves a blank.
void draw_stroke_text(QuadBatch& batch, std::string_view text, ChartPoint top_left,
                      double height_px, double stroke_px);

}  // namespace skychart

#endif  // SKYCHART_STROKE_TEXT_H
