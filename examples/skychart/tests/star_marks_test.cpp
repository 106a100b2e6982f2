// SPDX-License-Identifier: MIT
// A star's mark by the documented scale: half side (1.5 + 0.42 d + 0.13 d^2)
// pixels on a chart 1200 wide, in proportion on others, d = 8 - m and 0 for
// fainter stars; brightness from 1 at magnitude -1.5 down to 0.35 at 8.
#include <gtest/gtest.h>

#include "star_marks.h"

using namespace skychart;

TEST(StarMarks, SizeAndBrightnessFollowTheDocumentedScale) {
  const struct {
    double magnitude;
    int width_px;
    double half_px;
    const char* why;
  } sizes[] = {
      {8.0, 1200, 1.5, "the faintest marked magnitude: the smallest mark"},
      {12.0, 1200, 1.5, "fainter still: no smaller"},
      {6.0, 1200, 1.5 + 0.84 + 0.52, "d = 2"},
      {0.0, 1200, 1.5 + 3.36 + 8.32, "d = 8"},
      {-1.46, 1200, 1.5 + 0.42 * 9.46 + 0.13 * 9.46 * 9.46, "Sirius"},
      {0.0, 600, (1.5 + 3.36 + 8.32) / 2, "half as wide a chart: half the size"},
  };
  for (const auto& c : sizes) {
    EXPECT_NEAR(star_half_size_px(c.magnitude, c.width_px), c.half_px, 1e-12) << c.why;
  }
  EXPECT_NEAR(star_intensity(-1.5), 1.0, 1e-12) << "the brightest";
  EXPECT_NEAR(star_intensity(-3.0), 1.0, 1e-12) << "brighter: no brighter";
  EXPECT_NEAR(star_intensity(8.0), 0.35, 1e-12) << "the faintest";
  EXPECT_GT(star_intensity(2.0), star_intensity(3.0)) << "falls with the magnitude";
}
