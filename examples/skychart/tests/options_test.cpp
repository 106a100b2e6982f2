// SPDX-License-Identifier: MIT
// Command-line options: values in range are taken, the rest refused with a
// message naming the option.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chart_options.h"
#include "window_view.h"

using namespace skychart;

namespace {

// The list starts straight with an option: no program name goes in front, so args[0] in these
// tests is the first option itself. Callers pass their own options and error text, and these hold
// whatever the parser left there when the call returns.
ParseResult parse(std::vector<const char*> args, ChartOptions& options, std::string& error) {
  return parse_chart_options(static_cast<int>(args.size()), args.data(), options, error);
}

}  // namespace

// Three separate parses, each into a fresh ChartOptions, so a field checked after one cannot have
// been set by another. The result is asserted before the fields are read, because after a refusal
// they would say nothing about the option.
TEST(ChartOptions, TakesEveryOption) {
  ChartOptions o;
  std::string error;
  // Several values stand at the very end of their range, next to ones the refusal test below
  // lists: order 256 against 257, a height of 16 against a width of 15, a field of 300 against
  // 300.5. The -1.5 and -90 also show that a leading minus is read as part of a value, not as the
  // start of another option.
  ASSERT_EQ(
      parse({"--ra",   "-1.5",         "--dec",     "-90",     "--fov",       "300", "--size",
             "640x16", "--grid",       "--order",   "256",     "--cap-limit", "0",   "--mag-limit",
             "4",      "--no-compass", "--no-cull", "--stars", "s.txt",       "-o",  "x.png"},
            o, error),
      ParseResult::kRun)
      << error;
  // -1.5 + 24 = 22.5.
  EXPECT_DOUBLE_EQ(o.view.centre_ra_hours, 22.5);  // hours wrap into [0, 24)
  EXPECT_DOUBLE_EQ(o.view.centre_dec_degrees, -90.0);
  EXPECT_DOUBLE_EQ(o.view.fov_degrees, 300.0);  // the widest field taken
  EXPECT_EQ(o.view.width_px, 640);
  EXPECT_EQ(o.view.height_px, 16);
  EXPECT_TRUE(o.grid_overlay);
  // --order and --cap-limit fill the nested grid settings, while --grid only sets the separate
  // grid_overlay flag.
  EXPECT_EQ(o.grid.order, 256);
  EXPECT_DOUBLE_EQ(o.grid.cap_limit_degrees, 0.0);
  EXPECT_DOUBLE_EQ(o.magnitude_limit, 4.0);
  EXPECT_FALSE(o.compass);
  EXPECT_FALSE(o.cull);
  EXPECT_EQ(o.stars_path, "s.txt");
  EXPECT_EQ(o.output_path, "x.png");

  ChartOptions chart;
  ASSERT_EQ(
      parse({"--figures", "--names", "40", "--sky-grid", "--no-legend", "--samples", "1",
             "--window", "--frame-times", "--print-view", "--screenshot", "w.png", "--frames", "3"},
            chart, error),
      ParseResult::kRun)
      << error;
  EXPECT_TRUE(chart.figures);
  EXPECT_EQ(chart.star_names, 40);
  EXPECT_TRUE(chart.sky_grid);
  EXPECT_FALSE(chart.legend);
  EXPECT_EQ(chart.samples, 1);
  EXPECT_TRUE(chart.window);
  EXPECT_TRUE(chart.frame_times);
  EXPECT_TRUE(chart.print_view);
  EXPECT_EQ(chart.screenshot_path, "w.png");
  EXPECT_EQ(chart.frames, 3);
  // star_names is a count, so in this condition any default but 0 fails. The default of 4 samples
  // differs from the 1 given above, which shows that --samples was really taken.
  const ChartOptions defaults;
  EXPECT_FALSE(defaults.figures || defaults.sky_grid || defaults.window || defaults.star_names);
  EXPECT_EQ(defaults.samples, 4);

  // 48 is two whole turns and leaves 0. The range is half open, so a multiple of 24 must come out
  // as 0 and not as 24.
  ChartOptions wrapped;
  ASSERT_EQ(parse({"--ra", "48"}, wrapped, error), ParseResult::kRun);
  EXPECT_DOUBLE_EQ(wrapped.view.centre_ra_hours, 0.0);
}

TEST(ChartOptions, RefusesValuesOutOfRange) {
  // Each row is a whole command line whose first word must appear in the message. Besides values
  // just past a limit there are words that are no number, an option with its value missing, an
  // unknown option and empty paths. "nan" needs a row of its own because it compares false with
  // both ends of a range, so a plain below-or-above test lets it through. The last row pairs two
  // options that are refused together, and the message must name --window.
  const std::vector<std::vector<const char*>> bad = {{"--fov", "0"},
                                                     {"--fov", "360"},
                                                     {"--fov", "0.49"},
                                                     {"--fov", "300.5"},
                                                     {"--fov", "nan"},
                                                     {"--dec", "90.5"},
                                                     {"--ra", "inf"},
                                                     {"--order", "0"},
                                                     {"--order", "257"},
                                                     {"--order", "2.5"},
                                                     {"--size", "15x20"},
                                                     {"--size", "800"},
                                                     {"--size", "800x9000"},
                                                     {"--cap-limit", "-1"},
                                                     {"--mag-limit", "x"},
                                                     {"--mag-limit", "1e300"},
                                                     {"--ra"},
                                                     {"--bogus"},
                                                     {"-o", ""},
                                                     {"--names", "-1"},
                                                     {"--names", "1001"},
                                                     {"--samples", "0"},
                                                     {"--samples", "17"},
                                                     {"--frames", "0"},
                                                     {"--screenshot", ""},
                                                     {"--window", "--sector-grid"}};
  // Options and message are new for each row, so text left from an earlier refusal cannot satisfy
  // the search for the name.
  for (const auto& args : bad) {
    ChartOptions o;
    std::string error;
    EXPECT_EQ(parse(args, o, error), ParseResult::kError) << args[0];
    EXPECT_NE(error.find(args[0]), std::string::npos) << error;
  }
}

// The window's zoom keeps the field within the range --fov takes: a field
// --fov takes stays as it is, one it refuses is brought to the nearer end.
TEST(ChartOptions, FovRangeIsTheWindowsZoomRange) {
  // Both sides are checked against the same rows, so moving a limit in the parser or in the window
  // alone makes this test fail.
  const struct {
    const char* fov;
    bool taken;
    double zoomed;  // what the window makes of that field, unzoomed
  } cases[] = {
      {"0.4", false, 0.5},    // below the narrowest
      {"0.5", true, 0.5},     // the narrowest, both ways
      {"60", true, 60.0},     // the default
      {"300", true, 300.0},   // the widest, both ways
      {"359", false, 300.0},  // beyond the widest
  };
  for (const auto& c : cases) {
    ChartOptions o;
    std::string error;
    EXPECT_EQ(parse({"--fov", c.fov}, o, error) == ParseResult::kRun, c.taken) << c.fov;
    // Read from the text and not from the parsed options, since a refused field such as 359 still
    // has to reach the window's function.
    const double field = std::stod(c.fov);
    // A zoom of 0.0 leaves only the limiting at work: 0.4 becomes 0.5, 359 becomes 300 and 60
    // stays 60.
    EXPECT_DOUBLE_EQ(zoomed_fov_degrees(field, 0.0), c.zoomed) << c.fov;
  }
}

// Each option without a value turns on or off its own part of the chart, as
// the usage text says, and leaves every other one at its default.
TEST(ChartOptions, EachSwitchSetsOnlyItsOwnFlag) {
  // Pointers to members let one loop set and compare the flags. A switch without a row here is
  // neither tried nor watched for changes made by the others, so a new one needs its own row.
  const struct {
    const char* arg;
    bool ChartOptions::*flag;
    bool expected;
    const char* why;
  } cases[] = {
      {"--grid", &ChartOptions::grid_overlay, true, "draws the sector grid's boundaries"},
      {"--sky-grid", &ChartOptions::sky_grid, true, "draws right ascension and declination"},
      {"--figures", &ChartOptions::figures, true, "draws the constellation figures"},
      {"--no-legend", &ChartOptions::legend, false, "leaves out the magnitude scale"},
      {"--window", &ChartOptions::window, true, "opens a window instead of a file"},
      {"--frame-times", &ChartOptions::frame_times, true, "reports frame times"},
      {"--print-view", &ChartOptions::print_view, true, "prints the view after a change"},
      {"--no-compass", &ChartOptions::compass, false, "leaves out the compass"},
      {"--no-cull", &ChartOptions::cull, false, "places every star"},
      {"--measure", &ChartOptions::measure, true, "times culling and drawing"},
  };
  const ChartOptions defaults;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.arg) + ": " + c.why);
    ChartOptions o;
    std::string error;
    // A refusal ends the whole test here, and the switches after it in the table are not tried.
    ASSERT_EQ(parse({c.arg}, o, error), ParseResult::kRun) << error;
    EXPECT_EQ(o.*(c.flag), c.expected);
    // The other flags are compared with a default-built object and not with false, so the check
    // holds whichever way a flag starts out.
    for (const auto& other : cases) {
      if (other.flag != c.flag) {
        EXPECT_EQ(o.*(other.flag), defaults.*(other.flag)) << other.arg << " changed too";
      }
    }
    // The picture is not a bool and cannot have a row in the table, so it is checked by itself.
    EXPECT_EQ(o.picture, Picture::kSkyChart);
  }
}
