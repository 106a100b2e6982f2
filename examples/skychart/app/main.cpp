// SPDX-License-Identifier: MIT
// skychart: a star chart of the real sky, or a picture of the sector grid,
// drawn with libtesmor into a PNG file through an offscreen OpenGL context,
// or into a window.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "chart_data.h"
#include "chart_draw.h"
#include "chart_options.h"
#include "chart_window.h"
#include "offscreen_gl.h"
#include "output_guard.h"
#include "png_output.h"
#include "sector_cull.h"
#include "sector_grid_picture.h"
#include "star_placement.h"

namespace {

using namespace skychart;
using Clock = std::chrono::steady_clock;

double microseconds_since(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// Times building the chart (culling, then placing every star, figure and
// label with the module's projection) over many repetitions, and drawing
// the built chart (finished with glFinish) over fewer, with and without
// culling; prints both side by side.
void measure_chart(ChartOptions options, const ChartData& data, const SectorIndex& index,
                   const ChartTextures& textures) {
  constexpr int kBuildRepetitions = 400;
  constexpr int kDrawRepetitions = 30;
  ChartScene scene;
  for (const bool cull : {false, true}) {
    options.cull = cull;
    auto start = Clock::now();
    for (int r = 0; r < kBuildRepetitions; ++r) build_chart_scene(options, data, index, scene);
    const double build_us = microseconds_since(start) / kBuildRepetitions;
    draw_chart_scene(scene, textures);
    glFinish();
    start = Clock::now();
    for (int r = 0; r < kDrawRepetitions; ++r) {
      draw_chart_scene(scene, textures);
      glFinish();
    }
    const double draw_us = microseconds_since(start) / kDrawRepetitions;
    const std::size_t quads =
        scene.stars.size() + scene.under.quads.size() + scene.over.quads.size();
    std::printf(
        "%-10s %5zu stars looked at, %5zu projected, %5zu drawn, %4zu figure segments, "
        "%6zu quads: cull+place %8.1f us, draw %8.1f us, frame %8.1f us\n",
        cull ? "culled:" : "all stars:", scene.counts.stars_looked_at, scene.counts.stars_projected,
        scene.counts.stars_drawn, scene.counts.segments_looked_at, quads, build_us, draw_us,
        build_us + draw_us);
  }
}

int run(const ChartOptions& options) {
  std::string error;
  const ChartView& view = options.view;
  ChartData data;
  std::vector<InputFile> inputs;
  if (options.picture == Picture::kSkyChart &&
      !load_chart_data(options,
                       {SKYCHART_DEFAULT_STARS, SKYCHART_DEFAULT_FIGURES, SKYCHART_DEFAULT_NAMES},
                       options.window && options.stars_path.empty(), data, inputs, error)) {
    std::fprintf(stderr, "skychart: %s\n", error.c_str());
    return 1;
  }
  // The bundled data and a star file named but not read here (the sector
  // grid reads none) are protected too.
  add_unread_input("star file", options.stars_path, inputs);
  add_unread_input("bundled star file", SKYCHART_DEFAULT_STARS, inputs);
  add_unread_input("bundled figure file", SKYCHART_DEFAULT_FIGURES, inputs);
  add_unread_input("bundled star name file", SKYCHART_DEFAULT_NAMES, inputs);
  // Before anything is drawn or written: no output may be one of the inputs.
  const std::string& output = options.window ? options.screenshot_path : options.output_path;
  if (!output.empty() && !output_is_not_an_input(output, inputs, error)) {
    std::fprintf(stderr, "skychart: %s\n", error.c_str());
    return 2;
  }
  const SectorIndex index(data.stars, options.grid);
  if (options.window) return run_chart_window(options, data, index);

  auto context =
      tesmor_gl::OffscreenContext::create(view.width_px, view.height_px, options.samples, error);
  if (!context) {
    std::fprintf(stderr, "skychart: no OpenGL context: %s\n", error.c_str());
    return 1;
  }
  context->set_pixel_projection();
  const ChartTextures textures = make_chart_textures();

  if (options.picture == Picture::kSectorGrid) {
    draw_sector_grid_picture(options.grid, view.width_px, view.height_px, textures);
  } else {
    if (options.measure) measure_chart(options, data, index, textures);
    const ChartCounts counts = draw_sky_chart(options, data, index, textures);
    const int32_t in_view =
        options.cull ? static_cast<int32_t>(
                           sectors_to_look_at(star_selection(options), data.stars, index).size())
                     : sector_number_count(options.grid);
    std::printf(
        "%s: %zu of %zu stars looked at (sectors in view: %d of %d), "
        "%zu projected, %zu drawn\n",
        options.output_path.c_str(), counts.stars_looked_at, data.stars.size(), in_view,
        sector_number_count(options.grid), counts.stars_projected, counts.stars_drawn);
  }

  const std::vector<uint8_t> pixels = context->read_rgba();
  if (!write_png_replacing(options.output_path, view.width_px, view.height_px, pixels.data(),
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
