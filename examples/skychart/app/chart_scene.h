// SPDX-License-Identifier: MIT
// Everything a sky chart shows, worked out before anything is drawn: the
// stars to look at (by sector culling), every mark placed with the
// module's projection, and all line work and lettering as quads. Building a
// scene calls no OpenGL, so that culling and placing can be timed and
// tested apart from drawing.
#ifndef SKYCHART_CHART_SCENE_H
#define SKYCHART_CHART_SCENE_H

#include <cstddef>
#include <vector>

#include "chart_options.h"
#include "quad_batch.h"
#include "sector_cull.h"
#include "sky_figures.h"
#include "star_catalog.h"
#include "star_placement.h"

namespace skychart {

struct ChartData {
  std::vector<Star> stars;
  std::vector<Constellation> figures;  // empty unless loaded
  std::vector<StarName> names;         // empty unless loaded
};

struct ChartCounts {
  std::size_t stars_looked_at = 0;     // after culling
  std::size_t stars_projected = 0;     // bright enough, placed with tesmor_stereo
  std::size_t stars_drawn = 0;         // whose square touches the chart
  std::size_t segments_looked_at = 0;  // figure segments not culled
};

struct ChartScene {
  QuadBatch under;                // grids and figures, beneath the stars
  std::vector<PlacedStar> stars;  // catalogue stars, then the legend's
  QuadBatch over;                 // names, labels, legend, compass
  ChartCounts counts;
};

// Builds the chart of `options` into `scene`, reusing its storage.
void build_chart_scene(const ChartOptions& options, const ChartData& data, const SectorIndex& index,
                       ChartScene& scene);

// The legend's marks: magnitude and where it stands, for the magnitudes
// from -1 to 6 no fainter than the limit.
struct LegendEntry {
  int magnitude;
  ChartPoint centre;
};
std::vector<LegendEntry> legend_entries(const ChartOptions& options);

}  // namespace skychart

#endif  // SKYCHART_CHART_SCENE_H
