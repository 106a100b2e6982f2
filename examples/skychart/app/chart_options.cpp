// SPDX-License-Identifier: MIT
#include "chart_options.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace skychart {

namespace {

// Succeeds only if the whole text is one finite number. from_chars ignores the locale and takes
// neither leading spaces nor a plus sign, so " 5" and "+5" fail.
bool parse_double(std::string_view text, double& value) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // For "6.5x" the scan stops at the x, short of the end, and the text is refused even though
  // `value` already holds 6.5. The isfinite test is needed because from_chars accepts "inf" and
  // "nan", and a NaN would slip past range checks written as `< low || > high`.
  return ec == std::errc() && end == text.data() + text.size() && std::isfinite(value);
}

// Same whole-text rule as for doubles: "12.5" stops at the point and fails. A number too large for
// int comes back as an error in `ec`, not as a wrapped value.
bool parse_int(std::string_view text, int& value) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

// "WIDTHxHEIGHT", each from 16 to 8192 pixels.
bool parse_size(std::string_view text, int& width, int& height) {
  // Splits at the first x, so "1200x800x2" leaves "800x2" as the height, which parse_int refuses.
  // A missing half, as in "x800", is an empty text and fails there too.
  const size_t x = text.find('x');
  if (x == std::string_view::npos) return false;
  // The numbers are stored before their range is checked, so after a false return `width` and
  // `height` may hold refused values.
  return parse_int(text.substr(0, x), width) && parse_int(text.substr(x + 1), height) &&
         width >= 16 && width <= 8192 && height >= 16 && height <= 8192;
}

// The options without a value, each setting one flag.
struct Switch {
  std::string_view name;
  // Pointer to member, so that one loop over the table can set a flag in whichever ChartOptions it
  // is given.
  bool ChartOptions::*member;
  // What the flag becomes when the option is present: false for the --no- forms, whose flags start
  // out true.
  bool value;
};

// A further flag needs only a row here to be parsed, plus its line in chart_usage. --sector-grid
// is absent because it sets an enum, not a bool.
constexpr Switch kSwitches[] = {
    {"--grid", &ChartOptions::grid_overlay, true},
    {"--sky-grid", &ChartOptions::sky_grid, true},
    {"--figures", &ChartOptions::figures, true},
    {"--no-legend", &ChartOptions::legend, false},
    {"--window", &ChartOptions::window, true},
    {"--frame-times", &ChartOptions::frame_times, true},
    {"--print-view", &ChartOptions::print_view, true},
    {"--no-compass", &ChartOptions::compass, false},
    {"--no-cull", &ChartOptions::cull, false},
    {"--measure", &ChartOptions::measure, true},
};

// Exact match only, without abbreviations. The result points into the static table and so stays
// valid; null means that the argument is not a plain flag, and parsing goes on to the other
// options.
const Switch* find_switch(std::string_view arg) {
  for (const Switch& s : kSwitches) {
    if (s.name == arg) return &s;
  }
  return nullptr;
}

}  // namespace

// The ranges and defaults in this text are typed by hand: a change to the checks in
// parse_chart_options or to the initial values in ChartOptions has to be repeated here.
std::string chart_usage(const std::string& program) {
  return "usage: " + program +
         " [options]\n"
         "Draws a star chart of the real sky, or with --sector-grid the sector\n"
         "grid itself, into a PNG file.\n"
         "  --ra HOURS         right ascension of the centre (default 5.7)\n"
         "  --dec DEGREES      declination of the centre, -90 to 90 (default 2)\n"
         "  --fov DEGREES      angle across the chart's width, 0.5 to 300 (default 60;\n"
         "                     the window zooms within the same range)\n"
         "  --size WxH         image size in pixels, 16 to 8192 each (default 1200x800)\n"
         "  --mag-limit MAG    faintest magnitude drawn, -5 to 30 (default 6.5)\n"
         "  --grid             draw the sector grid's band and column boundaries\n"
         "  --sky-grid         draw lines of right ascension and declination,\n"
         "                     labelled where they meet the edges\n"
         "  --figures          draw the constellation figures and names\n"
         "  --names N          name the N brightest named stars in view, 0 to 1000\n"
         "                     (default 0)\n"
         "  --no-legend        leave out the magnitude scale\n"
         "  --order N          grid order, 1 to 256: 2N bands by 2N columns\n"
         "                     (default 12; also used for culling)\n"
         "  --cap-limit DEG    declination beyond which the polar caps begin,\n"
         "                     0 to 90 (default 80)\n"
         "  --no-compass       leave out the compass and the scale bar\n"
         "  --no-cull          place every star instead of those of the sectors in view\n"
         "  --measure          time culling and placing, and drawing, with and without\n"
         "                     culling\n"
         "  --samples N        samples a pixel, 1 to 16 (default 4; 1: no multisampling)\n"
         "  --stars FILE       star file (default: the bundled Bright Star Catalogue)\n"
         "  --sector-grid      draw the whole sector grid, from above the north pole\n"
         "                     and from the equator, each sector shaded by its number\n"
         "  -o, --output FILE  PNG file to write (default skychart.png), never one of\n"
         "                     the files read\n"
         "  --window           open a window instead: drag to pan, scroll to zoom,\n"
         "                     keys G (sky grid), S (sector grid), F (figures),\n"
         "                     N (names), L (legend), R (the starting view), Q or Esc\n"
         "  --frame-times      in the window, report frame times once a second\n"
         "  --print-view       in the window, print the view after every change\n"
         "  --screenshot FILE  in the window, write the first frame to a PNG file\n"
         "  --frames N         close the window after N frames\n"
         "  -h, --help         show this help\n";
}

// Works from left to right, so a repeated option takes its last value. Nothing is rolled back on
// an error: `options` then keeps what earlier arguments set, and perhaps the refused number
// itself.
ParseResult parse_chart_options(int argc, const char* const* argv, ChartOptions& options,
                                std::string& error) {
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Takes the next argument as the value and moves `i` past it, so the loop does not read it as
    // an option. Whatever follows is taken, even with a leading dash, which is what lets "--dec
    // -30" work.
    const auto value = [&](std::string_view& out) {
      if (i + 1 >= argc) {
        error = std::string(arg) + " needs a value";
        return false;
      }
      out = argv[++i];
      return true;
    };
    // Returns kError, so that a branch can set the message and leave in one statement.
    const auto bad = [&](std::string_view given, const char* expected) {
      error = std::string(arg) + ": expected " + expected + ", but \"" + std::string(given) +
              "\" was given";
      return ParseResult::kError;
    };
    std::string_view v;

    // Returns at once: a mistake after --help goes unreported, while one before it has already
    // ended the parse.
    if (arg == "-h" || arg == "--help") return ParseResult::kHelp;
    if (const Switch* s = find_switch(arg)) {
      options.*(s->member) = s->value;
      continue;
    }
    if (arg == "--sector-grid") {
      options.picture = Picture::kSectorGrid;
      continue;
    }

    if (arg == "--ra") {
      double hours;
      if (!value(v)) return ParseResult::kError;
      if (!parse_double(v, hours)) return bad(v, "hours");
      // Any number of hours names a meridian; keep it in [0, 24).
      hours = std::fmod(hours, 24.0);
      // fmod keeps the sign of its argument: 30 gives 6, but -1 stays -1 and needs the 24 added to
      // become 23.
      if (hours < 0.0) hours += 24.0;
      // A tiny negative such as -1e-20 rounds to exactly 24.0 when 24 is added, which would fall
      // outside the half-open range.
      if (hours >= 24.0) hours = 0.0;
      options.view.centre_ra_hours = hours;
    } else if (arg == "--dec") {
      double degrees;
      if (!value(v)) return ParseResult::kError;
      // The parse has to come first: when it fails, `degrees` may still be unset, and the short
      // circuit keeps it from being read.
      if (!parse_double(v, degrees) || degrees < -90.0 || degrees > 90.0)
        return bad(v, "degrees from -90 to 90");
      options.view.centre_dec_degrees = degrees;
    } else if (arg == "--fov") {
      double degrees;
      if (!value(v)) return ParseResult::kError;
      // The limits are shared constants, but the message below spells them out and must change
      // with them.
      if (!parse_double(v, degrees) || degrees < kMinFovDegrees || degrees > kMaxFovDegrees)
        return bad(v, "degrees from 0.5 to 300");
      options.view.fov_degrees = degrees;
    } else if (arg == "--size") {
      if (!value(v)) return ParseResult::kError;
      if (!parse_size(v, options.view.width_px, options.view.height_px))
        return bad(v, "WIDTHxHEIGHT, each from 16 to 8192");
    } else if (arg == "--mag-limit") {
      double magnitude;
      if (!value(v)) return ParseResult::kError;
      if (!parse_double(v, magnitude) || magnitude < -5.0 || magnitude > 30.0)
        return bad(v, "a magnitude from -5 to 30");
      options.magnitude_limit = magnitude;
    } else if (arg == "--order") {
      int order;
      if (!value(v)) return ParseResult::kError;
      if (!parse_int(v, order) || order < 1 || order > 256)
        return bad(v, "a whole number from 1 to 256");
      options.grid.order = order;
    } else if (arg == "--cap-limit") {
      double degrees;
      if (!value(v)) return ParseResult::kError;
      if (!parse_double(v, degrees) || degrees < 0.0 || degrees > 90.0)
        return bad(v, "degrees from 0 to 90");
      // At 90 the caps shrink to nothing, and add_grid_overlay then draws no cap boundaries.
      options.grid.cap_limit_degrees = degrees;
    } else if (arg == "--names") {
      if (!value(v)) return ParseResult::kError;
      if (!parse_int(v, options.star_names) || options.star_names < 0 || options.star_names > 1000)
        return bad(v, "a whole number from 0 to 1000");
    } else if (arg == "--samples") {
      if (!value(v)) return ParseResult::kError;
      if (!parse_int(v, options.samples) || options.samples < 1 || options.samples > 16)
        return bad(v, "a whole number from 1 to 16");
    } else if (arg == "--frames") {
      if (!value(v)) return ParseResult::kError;
      // Zero is refused because it is the field's default, meaning that the window stays open
      // until asked to close.
      if (!parse_int(v, options.frames) || options.frames < 1)
        return bad(v, "a whole number from 1");
    } else if (arg == "--screenshot") {
      if (!value(v)) return ParseResult::kError;
      // An empty path could not be told from the field's default, which stands for no screenshot.
      if (v.empty()) return bad(v, "a file name");
      options.screenshot_path = std::string(v);
    } else if (arg == "--stars") {
      if (!value(v)) return ParseResult::kError;
      options.stars_path = std::string(v);
    } else if (arg == "-o" || arg == "--output") {
      if (!value(v)) return ParseResult::kError;
      if (v.empty()) return bad(v, "a file name");
      options.output_path = std::string(v);
    } else {
      // Stray words end up here too, since there are no positional arguments: a bare "chart.png"
      // is reported as an unknown option.
      error = "unknown option \"" + std::string(arg) + "\"";
      return ParseResult::kError;
    }
  }
  // Checked after the loop, so that the clash is found whichever of the two options comes first.
  if (options.window && options.picture == Picture::kSectorGrid) {
    error = "--window shows the sky chart, not --sector-grid";
    return ParseResult::kError;
  }
  return ParseResult::kRun;
}

}  // namespace skychart
