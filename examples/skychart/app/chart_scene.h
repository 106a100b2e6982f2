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
#include "label_layout.h"
#include "panel_layout.h"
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
  QuadBatch under;                       // grids and figures, beneath the stars
  std::vector<PlacedStar> stars;         // catalogue stars
  QuadBatch backing;                     // dark backings of the panels, over the stars
  std::vector<PlacedStar> legend_stars;  // the legend's marks, on its backing
  QuadBatch over;                        // labels, legend, compass and scale
  PanelLayout panel_layout;              // the compass, scale bar and legend that fit
  std::vector<LabelBox> panels;          // their boxes, in that order
  std::vector<PlacedLabel> labels;       // every label placed, by priority
  ChartCounts counts;
};

// Builds the chart of `options` into `scene`, reusing its storage. The
// panels stand where layout_panels() puts them (the scale bar and compass
// with the compass switch, the legend with its own). `--names N` names the
// N brightest named stars in view (their images on the chart and not under
// a panel, no fainter than the magnitude limit), brightest first. The
// magnitude of the faintest of them is the names' limit: no star name
// covers the disc (star_disc_radius_px()) of a star no fainter than that
// limit, its own star's included. A name with no free position is left
// out.
void build_chart_scene(const ChartOptions& options, const ChartData& data, const SectorIndex& index,
                       ChartScene& scene);

// Glyph height and stroke width of a kind of label, pixels.
struct LabelStyle {
  double glyph_px;
  double stroke_px;
};
// Star names: 10 pixels tall on a chart whose shorter side is 800 (in
// proportion, no smaller than 8), strokes 1 (in proportion, no thinner
// than 1).
LabelStyle star_name_style(const ChartView& view);
// Constellation names: 11 pixels tall (no smaller than 8.8), strokes 1.1.
LabelStyle constellation_name_style(const ChartView& view);

// A star name's candidates, in order, for a star of `magnitude` whose image
// is `star`, with the text w wide and g tall and o = the radius of the
// star's disc plus 4 pixels (in proportion, but no less than the label
// margin and a pixel, so that the name stands clear of its own star's
// disc): right of the star (top-left corner at x + o, y - g/2), left of it
// (x - o - w, y - g/2), above it (x - w/2, y - o - g), below it (x - w/2,
// y + o).
std::vector<LabelCandidate> star_name_candidates(const ChartView& view, const std::string& text,
                                                 double magnitude, ChartPoint star);

// A constellation's candidates, in order, about the image `middle` of the
// middle of its figure's stars: its name in capitals centred there, moved
// up by 1.5 glyph heights, moved down by as much, then its abbreviation in
// capitals centred there.
std::vector<LabelCandidate> constellation_name_candidates(const ChartView& view,
                                                          const Constellation& figure,
                                                          ChartPoint middle);

}  // namespace skychart

#endif  // SKYCHART_CHART_SCENE_H
