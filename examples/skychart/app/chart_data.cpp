// SPDX-License-Identifier: MIT
#include "chart_data.h"

namespace skychart {

// The stars load first because the figure and name loaders both take data.stars. After a failure,
// inputs still lists the files read before it, and data may be partly filled.
bool load_chart_data(const ChartOptions& options, const DataFiles& files, bool always_all,
                     ChartData& data, std::vector<InputFile>& inputs, std::string& error) {
  const std::string stars = options.stars_path.empty() ? files.stars : options.stars_path;
  FileIdentity identity;
  if (!load_star_catalog(stars, data.stars, error, &identity)) return false;
  // The entry is made before the next load reuses identity for another file.
  inputs.push_back({"star file", stars, identity});
  if (options.figures || always_all) {
    if (!load_constellations(files.figures, data.stars, data.figures, error, &identity))
      return false;
    inputs.push_back({"figure file", files.figures, identity});
  }
  // star_names is a count, so 0 means no names are drawn.
  if (options.star_names > 0 || always_all) {
    if (!load_star_names(files.names, data.stars, data.names, error, &identity)) return false;
    inputs.push_back({"star name file", files.names, identity});
  }
  return true;
}

}  // namespace skychart
