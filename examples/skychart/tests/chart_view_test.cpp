// SPDX-License-Identifier: MIT
// The sky convention of the chart.
#include <gtest/gtest.h>

#include "chart_view.h"

using namespace skychart;

// East is to the left and north up, as in the sky: Betelgeuse (east and
// north of Rigel) lands left of and above it, on any chart of Orion.
TEST(ChartView, EastIsLeftAndNorthIsUp) {
  const ChartView view{5.6, 0.0, 60.0, 1200, 800};
  const ChartPoint betelgeuse = chart_position(view, 5.9195, 7.4069);
  const ChartPoint rigel = chart_position(view, 5.2423, -8.2017);
  EXPECT_LT(betelgeuse.x, rigel.x);
  EXPECT_LT(betelgeuse.y, rigel.y);

  // A point half the field east of the centre lands on the left edge.
  const ChartView equator{6.0, 0.0, 60.0, 1200, 800};
  const ChartPoint edge = chart_position(equator, 8.0, 0.0);
  EXPECT_NEAR(edge.x, 0.0, 1e-9);
  EXPECT_NEAR(edge.y, 400.0, 1e-9);
}
