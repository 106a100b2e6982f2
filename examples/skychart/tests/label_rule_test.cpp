// SPDX-License-Identifier: MIT
// The label layout's rule at its boundaries, as label_layout.h states it: a
// label takes the first candidate whose box lies wholly inside the chart
// (0 to width, 0 to height) and overlaps no panel, no label placed before
// it and, for a star name, no star's disc; boxes that only touch do not
// overlap, nor do a box and a disc that only touch. Each case puts one
// obstacle touching the first candidate's box, overlapping it by a pixel
// (or less) or clear of it by a pixel, and expects the first candidate or
// the second as the rule says. The boxes are the documented ones, worked
// out with chart_oracle: the text "A" 12 pixels tall is 8 wide, its
// margin with strokes of 1 pixel is 3, so that at (100, 100) its box is
// x 97 to 111 and y 97 to 115, every edge a whole number.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "case_name.h"
#include "chart_oracle.h"
#include "label_layout.h"

using namespace skychart;

namespace {

constexpr int kWidth = 400, kHeight = 300;
constexpr double kGlyph = 12.0, kStroke = 1.0;
const std::string kText = "A";

chart_oracle::Box box_at(ChartPoint top_left) {
  return chart_oracle::box_of(kText, top_left, kGlyph, kStroke);
}

// The first candidate's box in most cases: x 97 to 111, y 97 to 115.
const chart_oracle::Box B = box_at({100, 100});

enum class Obstacle { kNone, kPanel, kLabel, kDisc };

struct RuleCase {
  const char* why;
  Obstacle obstacle;
  LabelBox panel;     // kPanel
  ChartPoint at;      // kLabel: an earlier label's top-left; kDisc: the centre
  double radius;      // kDisc
  LabelKind kind;     // of the label placed
  ChartPoint first;   // its first candidate
  ChartPoint second;  // its second, free unless the case says otherwise
  int want;           // the candidate the rule gives: 0, 1, or -1 (dropped)
};

constexpr ChartPoint kFirst{100, 100}, kSecond{300, 200};
constexpr LabelKind kStar = LabelKind::kStarName;
constexpr LabelKind kFigure = LabelKind::kConstellationName;
constexpr LabelKind kGrid = LabelKind::kGridLabel;

RuleCase panel(const char* why, LabelBox p, int want, LabelKind kind = kGrid) {
  return {why, Obstacle::kPanel, p, {}, 0, kind, kFirst, kSecond, want};
}
RuleCase earlier_label(const char* why, ChartPoint at, int want) {
  return {why, Obstacle::kLabel, {}, at, 0, kFigure, kFirst, kSecond, want};
}
RuleCase disc(const char* why, ChartPoint centre, double r, int want, LabelKind kind = kStar) {
  return {why, Obstacle::kDisc, {}, centre, r, kind, kFirst, kSecond, want};
}
RuleCase frame(const char* why, ChartPoint first, int want, ChartPoint second = kSecond) {
  return {why, Obstacle::kNone, {}, {}, 0, kGrid, first, second, want};
}

const double hair = 1.0 / 1024.0;

std::vector<RuleCase> rule_cases() {
  const double t = B.y0 - 20, b = B.y1 + 20, l = B.x0 - 20, r = B.x1 + 20;
  return {
      panel("a panel sharing the label's right edge", {B.x1, t, B.x1 + 50, b}, 0),
      panel("a panel over the right edge by a pixel", {B.x1 - 1, t, B.x1 + 50, b}, 1),
      panel("a panel clear of the right edge by a pixel", {B.x1 + 1, t, B.x1 + 50, b}, 0),
      panel("a panel over the right edge by a hair", {B.x1 - hair, t, B.x1 + 50, b}, 1),
      panel("a panel sharing the label's left edge", {B.x0 - 50, t, B.x0, b}, 0),
      panel("a panel over the left edge by a pixel", {B.x0 - 50, t, B.x0 + 1, b}, 1),
      panel("a panel sharing the label's top edge", {l, B.y0 - 50, r, B.y0}, 0),
      panel("a panel over the top edge by a pixel", {l, B.y0 - 50, r, B.y0 + 1}, 1),
      panel("a panel sharing the label's bottom edge", {l, B.y1, r, B.y1 + 50}, 0),
      panel("a panel over the bottom edge by a pixel", {l, B.y1 - 1, r, B.y1 + 50}, 1),
      panel("a panel touching the bottom right corner alone", {B.x1, B.y1, r, b}, 0),
      panel("a panel over the corner by a pixel each way", {B.x1 - 1, B.y1 - 1, r, b}, 1),
      panel("a panel on the edge line but past the corner", {B.x1, B.y1 + 1, r, b}, 0),
      panel("a panel inside the label's box", {B.x0 + 2, B.y0 + 2, B.x1 - 2, B.y1 - 2}, 1),
      panel("a star name beside a panel that shares its edge", {B.x1, t, B.x1 + 50, b}, 0, kStar),
      panel("a star name over a panel by a pixel", {B.x1 - 1, t, B.x1 + 50, b}, 1, kStar),
      // An earlier label at (114, 100) has its box from x 111: it shares the
      // edge; at (113, 100) it overlaps by a pixel.
      earlier_label("an earlier label sharing the label's edge", {B.x1 + 3, 100}, 0),
      earlier_label("an earlier label over the edge by a pixel", {B.x1 + 2, 100}, 1),
      earlier_label("an earlier label sharing the bottom edge", {100, B.y1 + 3}, 0),
      earlier_label("an earlier label over the bottom edge by a pixel", {100, B.y1 + 2}, 1),
      // The frame: a box from 0 to the width and height is inside.
      frame("a box on the frame's left and top edges", {3, 3}, 0),
      frame("a box a pixel past the left edge", {2, 3}, 1),
      frame("a box a pixel past the top edge", {3, 2}, 1),
      frame("a box on the frame's right and bottom edges", {kWidth - 11, kHeight - 15}, 0),
      frame("a box a pixel past the right edge", {kWidth - 10, kHeight - 15}, 1),
      frame("a box a pixel past the bottom edge", {kWidth - 11, kHeight - 14}, 1),
      frame("a label with no candidate inside is dropped", {2, 3}, -1, {kWidth, 100}),
      // Discs: the box's right edge is 9 from (120, 106); the corner
      // (111, 115) is 5 from (114, 119).
      disc("a disc touching the label's right edge", {B.x1 + 9, 106}, 9, 0),
      disc("a disc over the right edge by a pixel", {B.x1 + 9, 106}, 10, 1),
      disc("a disc clear of the right edge by a pixel", {B.x1 + 9, 106}, 8, 0),
      disc("a disc touching the box's corner", {B.x1 + 3, B.y1 + 4}, 5, 0),
      disc("a disc over the corner by a quarter pixel", {B.x1 + 3, B.y1 + 4}, 5.25, 1),
      disc("a disc inside the box", {104, 106}, 2, 1),
      disc("a constellation name over a disc, which only star names avoid", {104, 106}, 5, 0,
           kFigure),
      disc("a grid label over a disc", {104, 106}, 5, 0, kGrid),
  };
}

class LabelRule : public ::testing::TestWithParam<RuleCase> {};

TEST_P(LabelRule, TakesTheCandidateTheRuleGives) {
  const RuleCase& c = GetParam();
  LabelLayout layout(kWidth, kHeight);
  std::size_t before = 0;
  switch (c.obstacle) {
    case Obstacle::kPanel:
      layout.add_panel(c.panel);
      break;
    case Obstacle::kLabel:
      ASSERT_EQ(layout.place(LabelKind::kStarName, {{kText, c.at}}, kGlyph, kStroke), 0)
          << "the earlier label stands where it was put";
      before = 1;
      break;
    case Obstacle::kDisc:
      layout.add_star_disc(c.at, c.radius);
      break;
    case Obstacle::kNone:
      break;
  }
  const int got = layout.place(c.kind, {{kText, c.first}, {kText, c.second}}, kGlyph, kStroke);
  EXPECT_EQ(got, c.want);
  ASSERT_EQ(layout.placed().size(), before + (c.want >= 0 ? 1 : 0));
  if (c.want >= 0) {
    const ChartPoint p = c.want == 0 ? c.first : c.second;
    EXPECT_EQ(layout.placed().back().top_left.x, p.x);
    EXPECT_EQ(layout.placed().back().top_left.y, p.y);
  }
}

INSTANTIATE_TEST_SUITE_P(Boundaries, LabelRule, ::testing::ValuesIn(rule_cases()),
                         [](const ::testing::TestParamInfo<RuleCase>& info) {
                           return tesmor_support::case_name(info.param.why);
                         });

// The library's own box agrees with the documented one used above, so that
// the cases' touching boxes touch.
TEST(LabelRuleBoxes, TheDocumentedBoxIsTheLayoutsBox) {
  const LabelBox got = label_box(kText, kFirst, kGlyph, kStroke);
  EXPECT_EQ(got.x0, B.x0);
  EXPECT_EQ(got.y0, B.y0);
  EXPECT_EQ(got.x1, B.x1);
  EXPECT_EQ(got.y1, B.y1);
  EXPECT_EQ(B.x0, 97.0);
  EXPECT_EQ(B.x1, 111.0);
  EXPECT_EQ(B.y1, 115.0);
}

}  // namespace
