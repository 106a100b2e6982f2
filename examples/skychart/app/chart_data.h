// SPDX-License-Identifier: MIT
// Loading what a chart needs: the star catalogue, and the constellation
// figures and star names when the chart shows them.
#ifndef SKYCHART_CHART_DATA_H
#define SKYCHART_CHART_DATA_H

#include <string>
#include <vector>

#include "chart_options.h"
#include "chart_scene.h"
#include "output_guard.h"

namespace skychart {

// The bundled data files, found where the build put their paths.
struct DataFiles {
  std::string stars;
  std::string figures;
  std::string names;
};

// Loads the stars (from options.stars_path if given), and the figures and
// names if the options draw them or `always_all` is set (the window, whose
// keys turn them on later). Each file read is added to `inputs`. False
// with a message on any failure.
bool load_chart_data(const ChartOptions& options, const DataFiles& files, bool always_all,
                     ChartData& data, std::vector<InputFile>& inputs, std::string& error);

}  // namespace skychart

#endif  // SKYCHART_CHART_DATA_H
