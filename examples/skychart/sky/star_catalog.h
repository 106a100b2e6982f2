// SPDX-License-Identifier: MIT
// Star data for the chart: position and visual magnitude of each star.
#ifndef SKYCHART_STAR_CATALOG_H
#define SKYCHART_STAR_CATALOG_H

#include <cstdint>
#include <string>
#include <vector>

#include "data_file.h"

namespace skychart {

struct Star {
  double ra_hours;     // right ascension, [0, 24)
  double dec_degrees;  // declination, [-90, 90]
  double magnitude;    // visual magnitude: smaller is brighter
  int32_t hr = 0;      // number in the Bright Star Catalogue; 0 if none given
};

// Reads a star file: one star a line as "RA-hours Dec-degrees magnitude",
// optionally followed by the star's catalogue number (a whole number from
// 1 to 999999); lines starting with '#' and blank lines are skipped. Any
// other line that is not three numbers in range (and a catalogue number)
// fails the whole load, naming the
// line, so that a damaged file never draws a partial sky. The file must be
// a regular file of at most kStarFileLimits.max_bytes, its lines at most
// kStarFileLimits.max_line_bytes long, with at most kMaxStars stars: about
// 100 MB of memory at the most. `identity`, if given, gets the file read.
inline constexpr ReadLimits kStarFileLimits{64u << 20, 4096};
inline constexpr std::size_t kMaxStars = 2'000'000;
bool load_star_catalog(const std::string& path, std::vector<Star>& stars, std::string& error,
                       FileIdentity* identity = nullptr);

}  // namespace skychart

#endif  // SKYCHART_STAR_CATALOG_H
