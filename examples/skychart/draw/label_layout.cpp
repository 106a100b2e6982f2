// SPDX-License-Identifier: MIT
#include "label_layout.h"

#include <algorithm>
#include <cmath>

#include "stroke_text.h"

namespace skychart {

// A box with a NaN corner overlaps nothing here, since comparisons with NaN are false; place()
// turns such boxes away in its frame test first.
bool boxes_overlap(const LabelBox& a, const LabelBox& b) {
  return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

bool box_overlaps_disc(const LabelBox& box, ChartPoint centre, double radius_px) {
  // From the centre to the nearest point of the box.
  const double dx = std::max({box.x0 - centre.x, 0.0, centre.x - box.x1});
  // Each distance is zero while the centre lies between the two sides, so a centre inside the box
  // overlaps for any positive radius. With sides at 10 and 30 and a centre at 35 the terms are
  // -25, 0 and 5, giving 5.
  const double dy = std::max({box.y0 - centre.y, 0.0, centre.y - box.y1});
  return dx * dx + dy * dy < radius_px * radius_px;
}

double label_margin_px(double stroke_px) { return stroke_px + 2.0; }

LabelBox label_box(std::string_view text, ChartPoint top_left, double glyph_px, double stroke_px) {
  const double m = label_margin_px(stroke_px);
  return {top_left.x - m, top_left.y - m, top_left.x + stroke_text_width(text, glyph_px) + m,
          top_left.y + glyph_px + m};
}

int LabelLayout::place(LabelKind kind, const std::vector<LabelCandidate>& candidates,
                       double glyph_px, double stroke_px) {
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const LabelCandidate& c = candidates[i];
    const LabelBox box = label_box(c.text, c.top_left, glyph_px, stroke_px);
    const bool in_frame = std::isfinite(box.x0) && std::isfinite(box.y0) && box.x0 >= 0.0 &&
                          box.y0 >= 0.0 && box.x1 <= width_px_ && box.y1 <= height_px_;
    if (!in_frame) continue;
    if (std::any_of(taken_.begin(), taken_.end(),
                    [&](const LabelBox& t) { return boxes_overlap(box, t); })) {
      continue;
    }
    // Only star names give way to discs; the other kinds may lie across a star.
    if (kind == LabelKind::kStarName &&
        std::any_of(discs_.begin(), discs_.end(),
                    [&](const Disc& d) { return box_overlaps_disc(box, d.centre, d.radius_px); })) {
      continue;
    }
    // Panels and placed labels share one list, so a box taken here blocks later calls. Panels and
    // discs have to be added before the labels they should hold off.
    taken_.push_back(box);
    placed_.push_back({kind, c.text, c.top_left, glyph_px, stroke_px});
    return static_cast<int>(i);
  }
  return -1;
}

// The batch's colour is not restored afterwards, so a caller adding more must set its own.
void draw_placed_labels(const std::vector<PlacedLabel>& labels, QuadBatch& batch) {
  for (const PlacedLabel& label : labels) {
    switch (label.kind) {
      case LabelKind::kStarName:
        batch.colour = {0.98, 0.86, 0.62, 0.92};
        break;
      case LabelKind::kConstellationName:
        batch.colour = {0.55, 0.66, 0.95, 0.85};
        break;
      case LabelKind::kGridLabel:
        batch.colour = {0.50, 0.88, 0.72, 0.95};
        break;
    }
    draw_stroke_text(batch, label.text, label.top_left, label.glyph_px, label.stroke_px);
  }
}

}  // namespace skychart
