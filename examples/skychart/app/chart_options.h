// SPDX-License-Identifier: MIT
// Command-line options of the sky chart program.
#ifndef SKYCHART_CHART_OPTIONS_H
#define SKYCHART_CHART_OPTIONS_H

#include <string>

#include "chart_view.h"
#include "sector_cull.h"
#include "star_placement.h"

namespace skychart {

enum class Picture { kSkyChart, kSectorGrid };

// The field of view, degrees across the width: --fov takes it and the
// window's zoom keeps it within this range, both ends included.
inline constexpr double kMinFovDegrees = 0.5;
inline constexpr double kMaxFovDegrees = 300.0;

struct ChartOptions {
  Picture picture = Picture::kSkyChart;
  // Orion, about 60 degrees across, with Taurus, Sirius and Procyon.
  ChartView view{5.7, 2.0, 60.0, 1200, 800};
  SectorGrid grid{12, 80.0};
  double magnitude_limit = 6.5;
  bool grid_overlay = false;  // the sector grid's boundaries
  bool sky_grid = false;      // right ascension and declination, labelled
  bool figures = false;       // constellation figures and names
  int star_names = 0;         // how many of the brightest named stars in view to name
  bool legend = true;         // the magnitude scale
  bool compass = true;
  bool cull = true;
  bool measure = false;
  int samples = 4;  // per pixel; 1 turns multisampling off
  std::string stars_path;
  std::string output_path = "skychart.png";

  // The window instead of a PNG file.
  bool window = false;
  bool frame_times = false;     // report frame times
  bool print_view = false;      // print the view after every change
  std::string screenshot_path;  // PNG of the first frame, read back from the window
  int frames = 0;               // close after this many frames; 0: when asked
};

enum class ParseResult { kRun, kHelp, kError };

// Fills `options` from the arguments (argv[0] excluded); on kError, `error`
// says which option was wrong and why.
ParseResult parse_chart_options(int argc, const char* const* argv, ChartOptions& options,
                                std::string& error);

std::string chart_usage(const std::string& program);

// The stars the options' chart places.
inline StarSelection star_selection(const ChartOptions& options) {
  return {options.view, options.magnitude_limit, options.cull};
}

}  // namespace skychart

#endif  // SKYCHART_CHART_OPTIONS_H
