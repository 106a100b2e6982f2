// SPDX-License-Identifier: MIT
// The grid library's cone cover beside S2's S2RegionCoverer on an S2Cap of
// the same radius, at comparable cell counts: order 128 (65536 sectors)
// against S2 cells of level 7 (98304 cells), the coverer held to that one
// level with no cap on the number of cells, so that both return every cell
// the cone meets. Centres from a fixed seed, uniform on the sphere.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "math_constants.h"
#include "tesmor.h"
#include "tesmor_grid.h"

#ifdef TESMOR_BENCH_HAVE_S2
#include <s2/s1angle.h>
#include <s2/s2cap.h>
#include <s2/s2latlng.h>
#include <s2/s2region_coverer.h>
#endif

namespace {

struct Centre {
  double lon_deg, lat_deg;
};

const std::vector<Centre>& centres() {
  static const std::vector<Centre> points = [] {
    std::mt19937_64 rng(20261224);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<Centre> out(1024);
    for (Centre& c : out) {
      c.lon_deg = 360.0 * u(rng);
      c.lat_deg = std::asin(2.0 * u(rng) - 1.0) * 180.0 / tesmor_support::kPi;
    }
    return out;
  }();
  return points;
}

// state.range(0): radius in thousandths of a degree; range(1): the order.
void TesmorCone(benchmark::State& state) {
  const double radius = state.range(0) / 1000.0;
  const int32_t n = static_cast<int32_t>(state.range(1));
  std::vector<int32_t> out(1 << 20);
  size_t i = 0;
  int64_t sectors = 0;
  for (auto _ : state) {
    const Centre& c = centres()[i++ % centres().size()];
    const int64_t count = tesmor_grid_cone_sectors(c.lon_deg, c.lat_deg, radius, NAN, n, out.data(),
                                                   static_cast<int64_t>(out.size()));
    benchmark::DoNotOptimize(out.data());
    sectors += count;
  }
  state.counters["cells"] = benchmark::Counter(static_cast<double>(sectors) / state.iterations());
  state.counters["ns_per_cell"] = benchmark::Counter(
      static_cast<double>(sectors), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(TesmorCone)->Args({100, 128})->Args({1000, 128})->Args({10000, 128});
// A small cone at the largest order: microseconds, not n^2.
BENCHMARK(TesmorCone)->Args({10, TESMOR_MAX_ORDER})->Args({1000, TESMOR_MAX_ORDER});

#ifdef TESMOR_BENCH_HAVE_S2
void S2CapCover(benchmark::State& state) {
  const double radius = state.range(0) / 1000.0;
  S2RegionCoverer::Options options;
  options.set_fixed_level(static_cast<int>(state.range(1)));
  options.set_max_cells(1 << 30);
  S2RegionCoverer coverer(options);
  std::vector<S2CellId> cells;
  size_t i = 0;
  int64_t total = 0;
  for (auto _ : state) {
    const Centre& c = centres()[i++ % centres().size()];
    const double lon = c.lon_deg > 180.0 ? c.lon_deg - 360.0 : c.lon_deg;  // S2: -180 to 180
    const S2Cap cap(S2LatLng::FromDegrees(c.lat_deg, lon).ToPoint(), S1Angle::Degrees(radius));
    coverer.GetCovering(cap, &cells);
    benchmark::DoNotOptimize(cells.data());
    total += static_cast<int64_t>(cells.size());
  }
  state.counters["cells"] = benchmark::Counter(static_cast<double>(total) / state.iterations());
  state.counters["ns_per_cell"] = benchmark::Counter(
      static_cast<double>(total), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(S2CapCover)->Args({100, 7})->Args({1000, 7})->Args({10000, 7});
#endif

}  // namespace

BENCHMARK_MAIN();
