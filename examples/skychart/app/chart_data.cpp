// SPDX-License-Identifier: MIT
#include "chart_data.h"

namespace skychart {

bool load_chart_data(const ChartOptions& options, const DataFiles& files, bool always_all,
                     ChartData& data, std::string& error) {
  const std::string stars = options.stars_path.empty() ? files.stars : options.stars_path;
  if (!load_star_catalog(stars, data.stars, error)) return false;
  if ((options.figures || always_all) &&
      !load_constellations(files.figures, data.stars, data.figures, error)) {
    return false;
  }
  if ((options.star_names > 0 || always_all) &&
      !load_star_names(files.names, data.stars, data.names, error)) {
    return false;
  }
  return true;
}

}  // namespace skychart
