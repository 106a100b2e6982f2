// SPDX-License-Identifier: MIT
// Verification of the array kernels' vector paths against the module's own
// tesmor_getsect and tesmor_getraws on random and adversarial points: prints
// the differences (which must be 0) and how many lanes each path handed to
// the module, per set of points, and the largest distance of the
// polynomial sine from glibc's seen on the way.
//
// usage: verify_array_kernels [POINTS_PER_PATH [THREADS]]
//        (default 10^9 points per path on 6 threads; status 1 on any
//        difference)
#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "arith.h"
#include "array_path.h"
#include "lane_bounds.h"
#include "sect_run.h"
#include "tesmor.h"

namespace {

using tesmor::kernels::ArrayPath;
using tesmor::kernels::SectArgs;

// Points per chunk. The points of one chunk share a single SectArgs, so this is also how many
// points are tried before the order and limit are drawn again.
constexpr std::size_t kChunk = 1 << 16;
// make_chunk takes half its orders from this list and draws the other half from 1 to
// TESMOR_MAX_ORDER.
constexpr int kOrders[] = {1, 2, 3, 7, 19, 128, 180, 1000, 4096, TESMOR_MAX_ORDER};

// kUniform must stay first and kSets last: verify reaches the other sets as 1 + i % (kSets - 1),
// and kSets sizes the tables. kSetNames follows the same order.
enum Set { kUniform, kColumnEdges, kBandEdges, kCapEdges, kBitPatterns, kExtremes, kSets };
const char* const kSetNames[kSets] = {"uniform",    "column boundaries", "band boundaries",
                                      "cap limits", "random bits",       "tiny and huge"};

// Tallies indexed by set, then by the numeric value of ArrayPath, which must therefore stay below
// 3. Each worker fills its own Counts, so no locking is needed; main adds them up after the joins.
struct Counts {
  uint64_t points[kSets][3] = {};
  uint64_t differences[kSets][3] = {};
  uint64_t handed_over[kSets][3] = {};
  double max_sine_error = 0.0;
};

// Moves value by that many representable doubles, up or down by sign. At most one of the two loops
// runs, and 0 returns value unchanged.
double offset_ulps(double value, int ulps) {
  for (; ulps > 0; --ulps) value = std::nextafter(value, HUGE_VAL);
  for (; ulps < 0; ++ulps) value = std::nextafter(value, -HUGE_VAL);
  return value;
}

// Any bit pattern can come out, NaNs, infinities and subnormals included.
double from_bits(uint64_t bits) {
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// One chunk of a set: its points and its arguments.
SectArgs make_chunk(Set set, std::mt19937_64& random, std::vector<double>& lon,
                    std::vector<double>& lat) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::uniform_int_distribution<int> ulps(-64, 64);
  const auto uniform_lon = [&] { return unit(random) * 360.0; };
  // Makes the sine uniform rather than the angle, so bands of equal height in sine are hit equally
  // often: a draw of 0.75 gives asin(0.5), 30 degrees.
  const auto uniform_lat = [&] { return std::asin(unit(random) * 2.0 - 1.0) * 57.29577951308232; };
  int32_t n = (random() & 1) ? kOrders[random() % std::size(kOrders)]
                             : static_cast<int32_t>(1 + random() % TESMOR_MAX_ORDER);
  const bool caps = (random() & 1) != 0;
  // The range from -10 to 100 includes negative limits and limits beyond the pole.
  double limit = caps ? -10.0 + unit(random) * 110.0 : 0.0;
  for (std::size_t i = 0; i < kChunk; ++i) {
    switch (set) {
      case kUniform:
        lon[i] = uniform_lon();
        lat[i] = uniform_lat();
        break;
      case kColumnEdges: {
        // k runs from 0 to 2n inclusive, so the edges at both 0 and 360 degrees occur.
        const int64_t k = static_cast<int64_t>(random() % (2 * static_cast<uint64_t>(n) + 1));
        // The two formulas can round differently, so both are used as centres for the offsets of
        // up to 64 ulps.
        const double edge = (random() & 1) ? (k * 180.0) / n : k * (180.0 / n);
        lon[i] = offset_ulps(edge, ulps(random));
        lat[i] = uniform_lat();
        break;
      }
      case kBandEdges: {
        // j runs from -n to n, both poles included. With n = 2 and j = 1 the edge is asin(0.5), 30
        // degrees; the ulp offsets then cover both sides of it.
        const int64_t j = static_cast<int64_t>(random() % (2 * static_cast<uint64_t>(n) + 1)) - n;
        lon[i] = uniform_lon();
        lat[i] =
            offset_ulps(std::asin(static_cast<double>(j) / n) * 57.29577951308232, ulps(random));
        break;
      }
      case kCapEdges:
        lon[i] = uniform_lon();
        // Integer division narrows the offset to -8..8 ulps, and draws from -7 to 7 become 0, so a
        // good share of points lie exactly on the limit.
        lat[i] = offset_ulps((random() & 1) ? limit : -limit, ulps(random) / 8);
        break;
      case kBitPatterns:
        lon[i] = from_bits(random());
        lat[i] = from_bits(random());
        break;
      case kExtremes: {
        const auto extreme = [&] {
          // The exponent runs from -1074 to -1074 + 2097 = 1023, from the smallest subnormal up to
          // the largest finite binade.
          const double magnitude = std::ldexp(1.0 + unit(random), -1074 + int(random() % 2098));
          return (random() & 1) ? magnitude : -magnitude;
        };
        // Separate coin flips, so an extreme coordinate also meets an ordinary one.
        lon[i] = (random() & 1) ? extreme() : uniform_lon();
        lat[i] = (random() & 1) ? extreme() : uniform_lat();
        break;
      }
      case kSets:
        break;
    }
  }
  // A quarter of these chunks take any 32-bit order, zero and negative ones included. Changing n
  // and limit after the loop is harmless because this set's points use neither.
  if (set == kBitPatterns && (random() & 3) == 0) n = static_cast<int32_t>(random());
  if (set == kBitPatterns && caps) limit = from_bits(random());
  // The flag is forced on here even when caps was drawn false; limit is then 0, and the points
  // gather around the equator.
  if (set == kCapEdges) return SectArgs{limit, n, true};
  return SectArgs{limit, n, caps};
}

void verify(int thread, uint64_t chunks, const std::vector<ArrayPath>& paths, Counts& counts) {
  // The seed depends only on the thread number, so a run with the same arguments repeats the same
  // points.
  std::mt19937_64 random(0x7e5a0 + static_cast<uint64_t>(thread));
  std::vector<double> lon(kChunk);
  std::vector<double> lat(kChunk);
  std::vector<int32_t> want(kChunk);
  std::vector<int32_t> got(kChunk);
  // Odd chunks cycle through the five other sets: c = 1 gives set 1, c = 9 set 5, c = 11 set 1
  // again. A thread thus needs ten chunks to visit every set.
  for (uint64_t c = 0; c < chunks; ++c) {
    // Half the chunks uniform, the rest spread over the adversarial sets.
    const Set set = (c % 2 == 0) ? kUniform : static_cast<Set>(1 + (c / 2) % (kSets - 1));
    const SectArgs args = make_chunk(set, random, lon, lat);
    // The scalar run supplies the expected results once per chunk; each vector path is then
    // compared with them on the same input.
    tesmor::kernels::sect_run_scalar(lon.data(), lat.data(), want.data(), kChunk, args);
    for (std::size_t p = 0; p < paths.size(); ++p) {
      std::size_t handed = 0;
#if defined(__x86_64__)
      handed =
          paths[p] == ArrayPath::avx512
              ? tesmor::kernels::sect_run_avx512(lon.data(), lat.data(), got.data(), kChunk, args)
              : tesmor::kernels::sect_run_avx2(lon.data(), lat.data(), got.data(), kChunk, args);
#endif
      uint64_t differences = 0;
      for (std::size_t i = 0; i < kChunk; ++i) differences += got[i] != want[i];
      const int slot = static_cast<int>(paths[p]);
      counts.points[set][slot] += kChunk;
      counts.differences[set][slot] += differences;
      counts.handed_over[set][slot] += handed;
    }
    // Only the uniform set keeps every latitude within 90 degrees, the range for which the
    // polynomial's bound holds. Every 64th point is sampled, 1024 per chunk.
    if (set == kUniform) {
      for (std::size_t i = 0; i < kChunk; i += 64) {
        const double lat_deg = lat[i];
        const double s = std::sin(tesmor::radians_from_degrees(lat_deg));
        const double p = tesmor::kernels::sine_polynomial(lat_deg * (tesmor::kPi / 180.0));
        counts.max_sine_error = std::max(counts.max_sine_error, std::fabs(p - s));
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const uint64_t points = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000000ull;
  const int threads = argc > 2 ? std::atoi(argv[2]) : 6;
  std::vector<ArrayPath> paths;
  const ArrayPath best = tesmor::kernels::best_array_path();
  // Relies on ArrayPath being ordered by capability: a CPU with the avx512 path has the avx2 path
  // verified too.
  if (best >= ArrayPath::avx2) paths.push_back(ArrayPath::avx2);
  if (best >= ArrayPath::avx512) paths.push_back(ArrayPath::avx512);
  if (paths.empty()) {
    std::printf("this CPU has no vector path: nothing to verify (scalar is the module itself)\n");
    return 0;
  }
  // Both divisions round up, so at least the requested points are run. The default 10^9 gives
  // 15259 chunks, then 2544 for each of 6 threads, or 1000341504 points per path.
  const uint64_t chunks = (points + kChunk - 1) / kChunk;
  const uint64_t per_thread = (chunks + static_cast<uint64_t>(threads) - 1) / threads;
  // Sized before any thread starts, since the workers hold references to its elements.
  std::vector<Counts> counts(static_cast<std::size_t>(threads));
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back(verify, t, per_thread, std::cref(paths), std::ref(counts[t]));
  }
  // The tallies are plain integers, so they may be read only after every worker has been joined.
  for (std::thread& w : workers) w.join();

  Counts total;
  for (const Counts& c : counts) {
    for (int s = 0; s < kSets; ++s) {
      for (int p = 0; p < 3; ++p) {
        total.points[s][p] += c.points[s][p];
        total.differences[s][p] += c.differences[s][p];
        total.handed_over[s][p] += c.handed_over[s][p];
      }
    }
    total.max_sine_error = std::max(total.max_sine_error, c.max_sine_error);
  }
  std::printf("%-18s %-7s %12s %12s %12s %10s\n", "set", "path", "results", "differences",
              "to module", "rate");
  uint64_t all_points = 0;
  uint64_t all_differences = 0;
  for (ArrayPath path : paths) {
    const int p = static_cast<int>(path);
    uint64_t path_points = 0;
    uint64_t path_differences = 0;
    uint64_t path_handed = 0;
    for (int s = 0; s < kSets; ++s) {
      std::printf("%-18s %-7s %12" PRIu64 " %12" PRIu64 " %12" PRIu64 " %10.3g\n", kSetNames[s],
                  tesmor::kernels::array_path_name(path), total.points[s][p],
                  total.differences[s][p], total.handed_over[s][p],
                  double(total.handed_over[s][p]) / double(total.points[s][p]));
      path_points += total.points[s][p];
      path_differences += total.differences[s][p];
      path_handed += total.handed_over[s][p];
    }
    std::printf("%-18s %-7s %12" PRIu64 " %12" PRIu64 " %12" PRIu64 " %10.3g\n", "all",
                tesmor::kernels::array_path_name(path), path_points, path_differences, path_handed,
                double(path_handed) / double(path_points));
    // A point counts once for each path that ran it.
    all_points += path_points;
    all_differences += path_differences;
  }
  std::printf("results compared: %" PRIu64 ", differences: %" PRIu64 "\n", all_points,
              all_differences);
  std::printf("polynomial sine: largest |p - glibc sin| seen %.3g (proven bound %.3g)\n",
              total.max_sine_error, tesmor::kernels::kSineErrorBound);
  // Only differences decide the status; the hand-over rate and the sine error are reported but
  // cannot fail the run.
  return all_differences == 0 ? 0 : 1;
}
