// SPDX-License-Identifier: MIT
// Command-line options: values in range are taken, the rest refused with a
// message naming the option.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chart_options.h"

using namespace skychart;

namespace {

ParseResult parse(std::vector<const char*> args, ChartOptions& options, std::string& error) {
  return parse_chart_options(static_cast<int>(args.size()), args.data(), options, error);
}

}  // namespace

TEST(ChartOptions, TakesEveryOption) {
  ChartOptions o;
  std::string error;
  ASSERT_EQ(parse({"--ra",   "-1.5",        "--dec",  "-90",          "--fov",     "359.5",
                   "--size", "640x16",      "--grid", "--order",      "256",       "--cap-limit",
                   "0",      "--mag-limit", "4",      "--no-compass", "--no-cull", "--stars",
                   "s.txt",  "-o",          "x.png"},
                  o, error),
            ParseResult::kRun)
      << error;
  EXPECT_DOUBLE_EQ(o.view.centre_ra_hours, 22.5);  // hours wrap into [0, 24)
  EXPECT_DOUBLE_EQ(o.view.centre_dec_degrees, -90.0);
  EXPECT_DOUBLE_EQ(o.view.fov_degrees, 359.5);
  EXPECT_EQ(o.view.width_px, 640);
  EXPECT_EQ(o.view.height_px, 16);
  EXPECT_TRUE(o.grid_overlay);
  EXPECT_EQ(o.grid.order, 256);
  EXPECT_DOUBLE_EQ(o.grid.cap_limit_degrees, 0.0);
  EXPECT_DOUBLE_EQ(o.magnitude_limit, 4.0);
  EXPECT_FALSE(o.compass);
  EXPECT_FALSE(o.cull);
  EXPECT_EQ(o.stars_path, "s.txt");
  EXPECT_EQ(o.output_path, "x.png");

  ChartOptions wrapped;
  ASSERT_EQ(parse({"--ra", "48"}, wrapped, error), ParseResult::kRun);
  EXPECT_DOUBLE_EQ(wrapped.view.centre_ra_hours, 0.0);
}

TEST(ChartOptions, RefusesValuesOutOfRange) {
  const std::vector<std::vector<const char*>> bad = {{"--fov", "0"},
                                                     {"--fov", "360"},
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
                                                     {"-o", ""}};
  for (const auto& args : bad) {
    ChartOptions o;
    std::string error;
    EXPECT_EQ(parse(args, o, error), ParseResult::kError) << args[0];
    EXPECT_NE(error.find(args[0]), std::string::npos) << error;
  }
}
