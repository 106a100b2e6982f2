// SPDX-License-Identifier: MIT
// skychart: a star chart of the real sky, or a picture of the sector grid,
// drawn with libtesmor into a PNG file through an offscreen OpenGL context.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "chart_draw.h"
#include "chart_options.h"
#include "offscreen_gl.h"
#include "png_io.h"
#include "sector_cull.h"
#include "sector_grid_picture.h"
#include "star_catalog.h"
#include "star_placement.h"

namespace {

using namespace skychart;

// Times star placement (culling, then projecting the chosen stars) over
// many repetitions, with and without culling, and prints both.
void measure_placement(ChartOptions options, const std::vector<Star>& stars,
                       const SectorIndex& index) {
  // The timings are averages over this many passes. The options come in by value, so switching
  // culling on and off here leaves the caller's choice alone.
  constexpr int kRepetitions = 400;
  std::vector<PlacedStar> placed;
  for (const bool cull : {false, true}) {
    options.cull = cull;
    std::size_t looked_at = 0, projected = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int r = 0; r < kRepetitions; ++r) {
      // Choosing the stars is repeated inside the timed loop so that the cost of culling counts
      // against what it saves. The inputs stay the same from pass to pass, so the counts left by
      // the last pass stand for all of them.
      const auto chosen = stars_to_place(options, stars, index);
      looked_at = chosen.size();
      projected = place_stars(options, stars, chosen, placed);
    }
    const std::chrono::duration<double, std::micro> elapsed =
        std::chrono::steady_clock::now() - start;
    std::printf("%-10s %5zu stars looked at, %5zu projected, %5zu on the chart: %8.1f us a chart\n",
                cull ? "culled:" : "all stars:", looked_at, projected, placed.size(),
                elapsed.count() / kRepetitions);
  }
}

// Gives the exit status: 0 when the picture is written, 1 when the catalogue, the context or the
// PNG fails, each with a message on stderr.
int run(const ChartOptions& options) {
  std::string error;
  const ChartView& view = options.view;
  std::vector<Star> stars;
  // The sector grid picture needs no catalogue; `stars` then stays empty and the index below is
  // built over nothing.
  if (options.picture == Picture::kSkyChart) {
    const std::string path =
        options.stars_path.empty() ? SKYCHART_DEFAULT_STARS : options.stars_path;
    if (!load_star_catalog(path, stars, error)) {
      std::fprintf(stderr, "skychart: %s\n", error.c_str());
      return 1;
    }
  }
  // The index holds positions in `stars`, not copies, so the catalogue must not be reordered or
  // changed from here on.
  const SectorIndex index(stars, options.grid);
  // Done before the context is created, so the timings are printed even where no OpenGL context
  // can be had.
  if (options.measure) measure_placement(options, stars, index);

  auto context = tesmor_gl::OffscreenContext::create(view.width_px, view.height_px, error);
  if (!context) {
    std::fprintf(stderr, "skychart: no OpenGL context: %s\n", error.c_str());
    return 1;
  }
  context->set_pixel_projection();
  // Declared after the context so that it is destroyed first, while the context still exists.
  const ChartTextures textures = make_chart_textures();

  if (options.picture == Picture::kSectorGrid) {
    draw_sector_grid_picture(options.grid, view.width_px, view.height_px, textures);
  } else {
    const ChartCounts counts = draw_sky_chart(options, stars, index, textures);
    // Worked out again only for the message. Without culling every sector number counts, so an
    // order of 3 reports 38 of 38.
    const int32_t in_view =
        options.cull ? static_cast<int32_t>(sectors_to_look_at(options, stars, index).size())
                     : sector_number_count(options.grid);
    std::printf(
        "%s: %zu of %zu stars looked at (sectors in view: %d of %d), "
        "%zu projected, %zu drawn\n",
        options.output_path.c_str(), counts.stars_looked_at, stars.size(), in_view,
        sector_number_count(options.grid), counts.stars_projected, counts.stars_drawn);
  }

  const std::vector<uint8_t> pixels = context->read_rgba();
  if (!tesmor_gl::write_png(options.output_path, view.width_px, view.height_px, pixels.data(),
                            error)) {
    std::fprintf(stderr, "skychart: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  ChartOptions options;
  std::string error;
  const std::string program = argc > 0 ? argv[0] : "skychart";
  // Help goes to stdout and ends with 0. Bad options go to stderr with the usage and end with 2,
  // which keeps them apart from the 1 of a failed run.
  switch (parse_chart_options(argc - 1, argv + 1, options, error)) {
    case ParseResult::kHelp:
      std::fputs(chart_usage(program).c_str(), stdout);
      return 0;
    case ParseResult::kError:
      std::fprintf(stderr, "skychart: %s\n%s", error.c_str(), chart_usage(program).c_str());
      return 2;
    case ParseResult::kRun:
      break;
  }
  return run(options);
}
