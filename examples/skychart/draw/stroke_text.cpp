// SPDX-License-Identifier: MIT
#include "stroke_text.h"

#include <cctype>
#include <cstdlib>

#include "line_work.h"

namespace skychart {

namespace {

// Glyphs on a cell 4 units wide and 6 tall (y from the top), as polylines
// "x,y x,y ..." separated by ';'.
constexpr double kCellHeight = 6.0;
// glyph_advance adds this after each glyph, the last one included, so a measured width has to take
// one back off.
constexpr double kSpacing = 1.4;  // between glyphs, in cell units

// The width sets only how far the next glyph moves along and does not clip the strokes: the tail
// of 'Q' runs to x 4.3 in a glyph 4.2 wide.
struct Glyph {
  char c;
  double width;
  const char* strokes;
};

// glyph_for searches this by character, so the order is free, but a new small letter also needs an
// exception there or it is turned into its capital first. Nothing closes a shape by itself: 'D'
// and '0' repeat their first point at the end.
constexpr Glyph kGlyphs[] = {
    {'0', 3.6, "0.6,0 3,0 3.6,0.8 3.6,5.2 3,6 0.6,6 0,5.2 0,0.8 0.6,0"},
    {'1', 3.6, "0.6,1.4 2,0 2,6; 0.6,6 3.4,6"},
    {'2', 3.6, "0,1 0.8,0 2.8,0 3.6,0.9 3.6,2.3 0,6 3.6,6"},
    {'3', 3.6, "0,0 3.6,0 1.6,2.5 2.6,2.5 3.6,3.4 3.6,5.1 2.7,6 0.9,6 0,5.2"},
    {'4', 3.6, "2.8,6 2.8,0 0,4.2 3.6,4.2"},
    {'5', 3.6, "3.4,0 0.3,0 0.1,2.6 2.6,2.4 3.6,3.4 3.6,5.1 2.7,6 0.9,6 0,5.2"},
    {'6', 3.6, "3.2,0 1.4,0 0,1.8 0,5.1 0.9,6 2.7,6 3.6,5.1 3.6,3.6 2.7,2.7 0.9,2.7 0,3.6"},
    {'7', 3.6, "0,0 3.6,0 1.2,6"},
    {'8', 3.6,
     "0.9,2.8 0.2,2.1 0.2,0.8 1,0 2.6,0 3.4,0.8 3.4,2.1 2.7,2.8 0.9,2.8 0,3.7 0,5.1 0.9,6 "
     "2.7,6 3.6,5.1 3.6,3.7 2.7,2.8"},
    {'9', 3.6, "0.4,6 2.2,6 3.6,4.2 3.6,0.9 2.7,0 0.9,0 0,0.9 0,2.4 0.9,3.3 2.7,3.3 3.6,2.4"},
    {'A', 4, "0,6 2,0 4,6; 0.7,4 3.3,4"},
    {'B', 4, "0,6 0,0 2.9,0 3.7,0.8 3.7,2.1 2.9,2.9 0,2.9; 2.9,2.9 4,3.9 4,5.1 3.1,6 0,6"},
    {'C', 4, "4,1 3,0 1,0 0,1 0,5 1,6 3,6 4,5"},
    {'D', 4, "0,0 0,6 2.4,6 4,4.4 4,1.6 2.4,0 0,0"},
    {'E', 3.6, "3.6,0 0,0 0,6 3.6,6; 0,2.9 2.8,2.9"},
    {'F', 3.6, "3.6,0 0,0 0,6; 0,2.9 2.8,2.9"},
    {'G', 4, "4,1 3,0 1,0 0,1 0,5 1,6 3,6 4,5 4,3.5 2.4,3.5"},
    {'H', 4, "0,0 0,6; 4,0 4,6; 0,2.9 4,2.9"},
    {'I', 2, "0,0 2,0; 1,0 1,6; 0,6 2,6"},
    {'J', 3.6, "3.6,0 3.6,5 2.6,6 1,6 0,5"},
    {'K', 4, "0,0 0,6; 4,0 0,3.6; 1.4,2.5 4,6"},
    {'L', 3.4, "0,0 0,6 3.4,6"},
    {'M', 4.6, "0,6 0,0 2.3,4 4.6,0 4.6,6"},
    {'N', 4, "0,6 0,0 4,6 4,0"},
    {'O', 4.2, "1.1,0 3.1,0 4.2,1.1 4.2,4.9 3.1,6 1.1,6 0,4.9 0,1.1 1.1,0"},
    {'P', 4, "0,6 0,0 3,0 4,1 4,2.3 3,3.3 0,3.3"},
    {'Q', 4.2, "1.1,0 3.1,0 4.2,1.1 4.2,4.9 3.1,6 1.1,6 0,4.9 0,1.1 1.1,0; 2.6,4.4 4.3,6.4"},
    {'R', 4, "0,6 0,0 3,0 4,1 4,2.3 3,3.3 0,3.3; 1.8,3.3 4,6"},
    {'S', 4, "4,1 3,0 1,0 0,1 0,2 1,2.9 3,2.9 4,3.9 4,5 3,6 1,6 0,5"},
    {'T', 4, "0,0 4,0; 2,0 2,6"},
    {'U', 4, "0,0 0,5 1,6 3,6 4,5 4,0"},
    {'V', 4.2, "0,0 2.1,6 4.2,0"},
    {'W', 5, "0,0 1.2,6 2.5,2 3.8,6 5,0"},
    {'X', 4, "0,0 4,6; 4,0 0,6"},
    {'Y', 4, "0,0 2,3 4,0; 2,3 2,6"},
    {'Z', 4, "0,0 4,0 0,6 4,6"},
    {'h', 3.4, "0,0 0,6; 0,3.6 1,2.6 2.4,2.6 3.4,3.6 3.4,6"},
    {'m', 4.4,
     "0,6 0,2.6; 0,3.4 0.8,2.6 1.4,2.6 2.2,3.4 2.2,6; 2.2,3.4 3,2.6 3.6,2.6 4.4,3.4 4.4,6"},
    {'s', 3, "3,3 2.5,2.6 0.6,2.6 0,3.2 0,3.8 0.6,4.3 2.4,4.3 3,4.8 3,5.4 2.4,6 0.5,6 0,5.6"},
    {'+', 3.6, "1.8,1.6 1.8,5; 0,3.3 3.6,3.3"},
    {'-', 3, "0,3.3 3,3.3"},
    {'.', 0.8, "0,5.2 0.8,5.2 0.8,6 0,6 0,5.2"},
    {'\'', 0.8, "0.8,0 0,1.8"},
    {'\xb0', 2.4, "0.7,0 1.7,0 2.4,0.7 2.4,1.7 1.7,2.4 0.7,2.4 0,1.7 0,0.7 0.7,0"},
    {' ', 2.4, ""},
};

const Glyph* glyph_for(char c) {
  // h, m and s have small glyphs of their own; any other small letter takes its capital's, so 'k'
  // finds 'K'.
  if (c >= 'a' && c <= 'z' && c != 'h' && c != 'm' && c != 's') {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  for (const Glyph& g : kGlyphs) {
    if (g.c == c) return &g;
  }
  return nullptr;
}

// The text's characters, with UTF-8 "°" (0xc2 0xb0) folded into the single
// byte 0xb0; calls `each` with the glyph or null for a blank.
template <typename Each>
void for_each_glyph(std::string_view text, Each each) {
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // The length test comes before the look ahead, so a 0xc2 that ends the text is not read past
    // and becomes a blank. Other multi-byte characters are not joined: the two bytes of "é" give
    // two blanks.
    if (c == '\xc2' && i + 1 < text.size() && text[i + 1] == '\xb0') {
      c = '\xb0';
      // Steps over the second byte, which would otherwise draw a second degree sign.
      ++i;
    }
    each(glyph_for(c));
  }
}

// 2.4 matches the width of the space glyph, so an unknown character takes the same room as a
// space.
double glyph_advance(const Glyph* g) { return (g ? g->width : 2.4) + kSpacing; }

// Draws the polylines of a glyph: pairs of numbers, ';' breaks the line.
void draw_glyph(QuadBatch& batch, const Glyph& g, ChartPoint origin, double unit,
                double stroke_px) {
  // The strings must keep strictly to the table's format, since the parsing below relies on one
  // character between x and y and a number wherever there is no space or ';'.
  const char* p = g.strokes;
  bool have_previous = false;
  ChartPoint previous{};
  while (*p) {
    if (*p == ';') {
      // Forgetting the last point lifts the pen: in 'T', "0,0 4,0; 2,0 2,6", no line joins 4,0 to
      // 2,0.
      have_previous = false;
      ++p;
      continue;
    }
    if (*p == ' ') {
      ++p;
      continue;
    }
    char* end = nullptr;
    const double x = std::strtod(p, &end);
    const double y = std::strtod(end + 1, &end);  // skips the comma
    p = end;
    const ChartPoint point{origin.x + x * unit, origin.y + y * unit};
    // The first point of a polyline is only remembered, so n points give n - 1 lines.
    if (have_previous) draw_line(batch, previous, point, stroke_px);
    previous = point;
    have_previous = true;
  }
}

}  // namespace

double stroke_text_width(std::string_view text, double height_px) {
  double units = 0.0;
  for_each_glyph(text, [&](const Glyph* g) { units += glyph_advance(g); });
  // Empty text stays at 0 instead of going to -1.4. For "12h" at 12 pixels the advances 5 + 5 +
  // 4.8 make 14.8 units, less 1.4 is 13.4, times 12 / 6 gives 26.8 pixels.
  if (units > 0.0) units -= kSpacing;
  return units * height_px / kCellHeight;
}

void draw_stroke_text(QuadBatch& batch, std::string_view text, ChartPoint top_left,
                      double height_px, double stroke_px) {
  const double unit = height_px / kCellHeight;
  ChartPoint origin = top_left;
  for_each_glyph(text, [&](const Glyph* g) {
    if (g) draw_glyph(batch, *g, origin, unit, stroke_px);
    // Moves on for blanks too, by the same advances stroke_text_width sums, so drawn and measured
    // text agree. At 12 pixels an 'A' moves the origin by (4 + 1.4) * 2 = 10.8.
    origin.x += glyph_advance(g) * unit;
  });
}

}  // namespace skychart
