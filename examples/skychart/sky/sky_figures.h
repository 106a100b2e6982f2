// SPDX-License-Identifier: MIT
// Constellation figures and star names, which name catalogue stars by their
// HR numbers.
#ifndef SKYCHART_SKY_FIGURES_H
#define SKYCHART_SKY_FIGURES_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "data_file.h"
#include "star_catalog.h"

namespace skychart {

struct Constellation {
  std::string abbreviation;  // IAU, e.g. "Ori"
  std::string name;          // e.g. "Ursa Major"
  // Straight segments of the figure, as indices into the star catalogue.
  std::vector<std::pair<uint32_t, uint32_t>> segments;
};

struct StarName {
  uint32_t star;  // index into the star catalogue
  std::string name;
};

// Reads a figure file: one constellation a line, "ABBR Name_With_Underscores
// HR HR HR HR ...", an even count of HR numbers, each pair a segment. Every
// HR number must be in `stars`. Lines starting with '#' and blank lines are
// skipped; any other fault fails the load, naming the line. Both files
// must be regular files within kSkyDataFileLimits. `identity`, if given,
// gets the file read.
inline constexpr ReadLimits kSkyDataFileLimits{1u << 20, 4096};
bool load_constellations(const std::string& path, const std::vector<Star>& stars,
                         std::vector<Constellation>& figures, std::string& error,
                         FileIdentity* identity = nullptr);

// Reads a star name file: "HR Name to the end of the line". Kept in order of
// catalogue magnitude, brightest first.
bool load_star_names(const std::string& path, const std::vector<Star>& stars,
                     std::vector<StarName>& names, std::string& error,
                     FileIdentity* identity = nullptr);

// The index into `stars` of each HR number, -1 where there is none; sized
// one past the largest number.
std::vector<int32_t> index_by_hr(const std::vector<Star>& stars);

}  // namespace skychart

#endif  // SKYCHART_SKY_FIGURES_H
