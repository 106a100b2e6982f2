// SPDX-License-Identifier: MIT
// The window's rules for moving the view, without a window.
#include <cmath>

#include <gtest/gtest.h>

#include "chart_view.h"
#include "window_view.h"

using namespace skychart;

// A drag moves the centre to the sky point that stood at the centre minus
// the drag, on views across the sky, both poles included. Away from the
// poles that carries the sky along with the pointer; at a pole the chart
// also turns, to keep north up about the new centre.
TEST(WindowView, DragMovesTheSkyWithThePointer) {
  const ChartView views[] = {{5.7, 2.0, 60.0, 1200, 800},
                             {0.0, 90.0, 70.0, 800, 800},
                             {13.0, -90.0, 40.0, 640, 400},
                             {23.9, -30.0, 120.0, 1000, 600}};
  for (const ChartView& start : views) {
    SCOPED_TRACE(start.centre_dec_degrees);
    const ChartPoint from{0.5 * start.width_px + 40.0, 0.5 * start.height_px - 25.0};
    const ChartPoint to{from.x + 60.0, from.y + 35.0};
    const ChartView moved = dragged_view(start, from, to);
    const SkyPoint expected_centre =
        sky_position(start, {0.5 * start.width_px - 60.0, 0.5 * start.height_px - 35.0});
    EXPECT_NEAR(moved.centre_ra_hours, expected_centre.ra_hours, 1e-9);
    EXPECT_NEAR(moved.centre_dec_degrees, expected_centre.dec_degrees, 1e-9);
    EXPECT_EQ(moved.fov_degrees, start.fov_degrees);
    // The grabbed sky point follows the pointer to within a few pixels (the
    // projection is not a translation, so not exactly).
    if (std::fabs(start.centre_dec_degrees) > 45.0 || start.fov_degrees > 90.0) continue;
    const SkyPoint grabbed = sky_position(start, from);
    const ChartPoint now = chart_position(moved, grabbed.ra_hours, grabbed.dec_degrees);
    EXPECT_LT(std::hypot(now.x - to.x, now.y - to.y), 0.05 * std::hypot(60.0, 35.0));
  }
  // No drag, no move.
  const ChartView start{5.7, 2.0, 60.0, 1200, 800};
  const ChartView same = dragged_view(start, {100, 100}, {100, 100});
  EXPECT_NEAR(same.centre_ra_hours, 5.7, 1e-9);
  EXPECT_NEAR(same.centre_dec_degrees, 2.0, 1e-9);
}

TEST(WindowView, WheelZoomsByAQuarterANotchWithinLimits) {
  EXPECT_DOUBLE_EQ(zoomed_fov_degrees(60.0, 1.0), 48.0);
  EXPECT_DOUBLE_EQ(zoomed_fov_degrees(48.0, -1.0), 60.0);
  EXPECT_NEAR(zoomed_fov_degrees(60.0, 2.0), 38.4, 1e-12);
  EXPECT_DOUBLE_EQ(zoomed_fov_degrees(0.6, 3.0), 0.5);
  EXPECT_DOUBLE_EQ(zoomed_fov_degrees(290.0, -1.0), 300.0);
}

TEST(WindowView, TitleShowsCentreAndField) {
  EXPECT_EQ(window_title({5.7, 2.0, 60.0, 1200, 800}),
            "skychart: RA 5h42.0m, Dec +2.0\xc2\xb0, field 60.0\xc2\xb0");
  EXPECT_EQ(window_title({23.999, -89.95, 38.4, 640, 400}),
            "skychart: RA 23h59.9m, Dec -90.0\xc2\xb0, field 38.4\xc2\xb0");
}
