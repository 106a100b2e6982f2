// SPDX-License-Identifier: MIT
// Placing the chart's labels so that none overlaps another, a panel (the
// legend, the compass, the scale) or the frame's edge.
//
// The rule:
// - A label's box is the rectangle of its text, from its top-left corner,
//   stroke_text_width() wide and its glyph height tall, grown on every side
//   by the margin label_margin_px() (the stroke width plus 2 pixels): the
//   strokes' ink stays inside it, and two labels whose boxes do not overlap
//   stand at least 2 pixels apart.
// - Labels are placed in priority order, each at the first of its candidate
//   positions whose box lies wholly inside the chart (0 to width, 0 to
//   height) and overlaps no panel and no label placed before it, and, for a
//   star name, no star's disc given to the layout; a label with no such
//   candidate is dropped. Boxes that only touch do not overlap, nor do a box
//   and a disc that only touch.
// - The chart's priorities, highest first: star names (brightest star
//   first), constellation names (in the order of the figure file), grid
//   labels (lines of right ascension, then of declination). Candidate
//   positions are set by each kind of label (see chart_scene and sky_grid).
#ifndef SKYCHART_LABEL_LAYOUT_H
#define SKYCHART_LABEL_LAYOUT_H

#include <string>
#include <vector>

#include "chart_view.h"
#include "quad_batch.h"

namespace skychart {

// A rectangle on the chart, pixels, x0 <= x1 and y0 <= y1.
struct LabelBox {
  double x0, y0, x1, y1;
};

// True when the interiors meet; boxes sharing only an edge do not overlap.
bool boxes_overlap(const LabelBox& a, const LabelBox& b);

// True when the box's interior meets the disc's.
bool box_overlaps_disc(const LabelBox& box, ChartPoint centre, double radius_px);

// The margin around a label's text, pixels.
double label_margin_px(double stroke_px);

// The box of `text` with its top-left corner at `top_left`.
LabelBox label_box(std::string_view text, ChartPoint top_left, double glyph_px, double stroke_px);

// One position a label may take: its text (a shortened form may differ
// from the full one) and its top-left corner.
struct LabelCandidate {
  std::string text;
  ChartPoint top_left;
};

// What kind of label, for its colour and for tests.
enum class LabelKind { kStarName, kConstellationName, kGridLabel };

struct PlacedLabel {
  LabelKind kind;
  std::string text;
  ChartPoint top_left;
  double glyph_px;
  double stroke_px;
};

// Places labels one at a time, in the order of the calls.
class LabelLayout {
 public:
  LabelLayout(int width_px, int height_px) : width_px_(width_px), height_px_(height_px) {}

  // A region no label may overlap.
  void add_panel(const LabelBox& panel) { taken_.push_back(panel); }

  // A star's disc, which no star name may overlap.
  void add_star_disc(ChartPoint centre, double radius_px) { discs_.push_back({centre, radius_px}); }

  // Takes the first candidate that fits (see above) and returns its index
  // into `candidates`, or -1 when the label is dropped.
  int place(LabelKind kind, const std::vector<LabelCandidate>& candidates, double glyph_px,
            double stroke_px);

  const std::vector<PlacedLabel>& placed() const { return placed_; }

 private:
  int width_px_, height_px_;
  struct Disc {
    ChartPoint centre;
    double radius_px;
  };
  std::vector<LabelBox> taken_;
  std::vector<Disc> discs_;
  std::vector<PlacedLabel> placed_;
};

// Adds the placed labels' strokes to `batch`, each kind in its colour.
void draw_placed_labels(const std::vector<PlacedLabel>& labels, QuadBatch& batch);

}  // namespace skychart

#endif  // SKYCHART_LABEL_LAYOUT_H
