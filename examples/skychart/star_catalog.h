// SPDX-License-Identifier: MIT
// Star data for the chart: position and visual magnitude of each star.
#ifndef SKYCHART_STAR_CATALOG_H
#define SKYCHART_STAR_CATALOG_H

#include <string>
#include <vector>

namespace skychart {

struct Star {
  double ra_hours;     // right ascension, [0, 24)
  double dec_degrees;  // declination, [-90, 90]
  double magnitude;    // visual magnitude: smaller is brighter
};

// Reads a star file: one star a line as "RA-hours Dec-degrees magnitude";
// lines starting with '#' and blank lines are skipped. Any other line that
// is not exactly three numbers in range fails the whole load, naming the
// line, so that a damaged file never draws a partial sky.
bool load_star_catalog(const std::string& path, std::vector<Star>& stars, std::string& error);

}  // namespace skychart

#endif  // SKYCHART_STAR_CATALOG_H
