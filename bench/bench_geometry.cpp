// SPDX-License-Identifier: MIT
// Time per call of the module's geometry functions, native and through the
// stand-in host, beside reference implementations, all on the same points.
#include <benchmark/benchmark.h>
#include <sched.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_points.h"
#include "goal_reporter.h"
#include "libi_standin.h"
#include "references.h"
#include "stereo_literal.h"
#include "tesmor.h"

#ifdef TESMOR_BENCH_HAVE_PROJ
#include <proj.h>
#endif
#ifdef TESMOR_BENCH_HAVE_HEALPIX
#include <chealpix.h>
#endif

namespace {

using tesmor_bench::count_calls;

using tesmor_bench::kGridOrder;
using tesmor_bench::kPointCount;
using tesmor_bench::points;
using tesmor_bench::View;

// The view read through DoNotOptimize in every iteration, so that nothing
// about the centre is known at compile time or can be hoisted out of the
// loop.
View hidden_view() {
  // DoNotOptimize makes the compiler assume that v was read and changed, so the default values
  // cannot be folded into the caller.
  View v;
  benchmark::DoNotOptimize(v);
  return v;
}

using StereoFn = void (*)(double, double, double, double, double, double, double, double*, double*);

// The step-by-step projection, as a call that cannot be inlined.
__attribute__((noinline)) void literal_stereo(double lon, double lat, double lon0, double lat0,
                                              double fov, double cx, double cy, double* outx,
                                              double* outy) {
  // The wrapper has the StereoFn signature, so run_stereo reaches this version through a function
  // pointer just as it does the others, and each pays for a real call.
  stereo_literal::stereo(lon, lat, lon0, lat0, fov, cx, cy, outx, outy);
}

// Times any projection with the StereoFn signature over all shared points. Angles go in as
// radians, and the view is converted from degrees once per iteration, so that conversion is shared
// by 4096 calls.
void run_stereo(benchmark::State& state, StereoFn fn) {
  const auto& p = points();
  // The outputs are allocated before the loop and belong to this call, so threads running the same
  // benchmark never write to each other's arrays.
  std::vector<double> xs(kPointCount), ys(kPointCount);
  for (auto _ : state) {
    const View v = hidden_view();
    const double lon0 = v.lon0(), lat0 = v.lat0(), fov = v.fov();
    for (std::size_t i = 0; i < kPointCount; ++i) {
      fn(p.lon_rad[i], p.lat_rad[i], lon0, lat0, fov, v.cx, v.cy, &xs[i], &ys[i]);
    }
    // Makes the compiler complete pending writes to memory before the next iteration, so that
    // results nobody reads still have to be stored.
    benchmark::ClobberMemory();
  }
  count_calls(state, kPointCount);
}

void bm_tesmor_stereo(benchmark::State& state) { run_stereo(state, tesmor_stereo); }
void bm_closed_form_stereo(benchmark::State& state) {
  run_stereo(state, tesmor_bench::closed_form_stereo);
}
void bm_literal_stereo(benchmark::State& state) { run_stereo(state, literal_stereo); }

// Throughput on several threads: each thread projects all points into
// outputs of its own.
void bm_tesmor_stereo_threads(benchmark::State& state) { run_stereo(state, tesmor_stereo); }

#ifdef TESMOR_BENCH_HAVE_PROJ
// PROJ's spherical stere about the same centre, one proj_trans per point.
// PROJ keeps the centre in its operation object, made once outside the loop.
struct ProjStere {
  PJ_CONTEXT* ctx = nullptr;
  PJ* op = nullptr;
  ProjStere() {
    const View v;
    ctx = proj_context_create();
    // std::to_string writes six decimals, so the default view gives +lat_0=35.000000
    // +lon_0=20.000000. A centre needing more digits would be rounded here and no longer match the
    // one given to the module.
    const std::string def = "+proj=stere +R=1 +k_0=1 +lat_0=" + std::to_string(v.lat0_deg) +
                            " +lon_0=" + std::to_string(v.lon0_deg);
    op = proj_create(ctx, def.c_str());
  }
  ~ProjStere() {
    // The operation was created in ctx, so it is destroyed before the context.
    proj_destroy(op);
    proj_context_destroy(ctx);
  }
};

void bm_proj_stere(benchmark::State& state) {
  ProjStere proj;
  // The constructor does not report failure itself; a null op is the sign, and it must be tested
  // before proj_trans is used.
  if (!proj.op) {
    state.SkipWithError("PROJ could not create +proj=stere");
    return;
  }
  const auto& p = points();
  std::vector<double> xs(kPointCount), ys(kPointCount);
  for (auto _ : state) {
    for (std::size_t i = 0; i < kPointCount; ++i) {
      // A bare projection takes longitude and latitude in radians, in that order, so the shared
      // radian arrays go in unchanged. The last two coordinates, height and time, are zero.
      const PJ_COORD out =
          proj_trans(proj.op, PJ_FWD, proj_coord(p.lon_rad[i], p.lat_rad[i], 0, 0));
      xs[i] = out.xy.x;
      ys[i] = out.xy.y;
    }
    benchmark::ClobberMemory();
  }
  count_calls(state, kPointCount);
}
#endif

void bm_tesmor_round(benchmark::State& state) {
  const auto& p = points();
  std::vector<double> out(kPointCount);
  for (auto _ : state) {
    double places = 4.0;
    // Hides the constant 4.0 from the optimiser, so that tesmor_round cannot be specialised for
    // one number of places.
    benchmark::DoNotOptimize(places);
    for (std::size_t i = 0; i < kPointCount; ++i) out[i] = tesmor_round(p.lat_deg[i], places);
    benchmark::ClobberMemory();
  }
  count_calls(state, kPointCount);
}

// Taking the callable as a template parameter lets plain functions and the lambda for
// tesmor_getsect share one loop. Fn must accept longitude and latitude in degrees and the grid
// order, and return a sector number.
template <typename Fn>
void run_sector(benchmark::State& state, Fn fn) {
  const auto& p = points();
  std::vector<int32_t> out(kPointCount);
  for (auto _ : state) {
    int32_t n = kGridOrder;
    benchmark::DoNotOptimize(n);
    for (std::size_t i = 0; i < kPointCount; ++i) out[i] = fn(p.lon_deg[i], p.lat_deg[i], n);
    benchmark::ClobberMemory();
  }
  count_calls(state, kPointCount);
}

void bm_tesmor_getraws(benchmark::State& state) { run_sector(state, tesmor_getraws); }

void bm_tesmor_getsect(benchmark::State& state) {
  // tesmor_getsect takes one more argument than run_sector supplies, so the lambda fixes it at
  // 80.0, the same value the script benchmark passes.
  run_sector(state,
             [](double lon, double lat, int32_t n) { return tesmor_getsect(lon, lat, 80.0, n); });
}
void bm_closed_form_sector(benchmark::State& state) {
  run_sector(state, tesmor_bench::closed_form_sector);
}

#ifdef TESMOR_BENCH_HAVE_HEALPIX
// HEALPix ring numbering at about as many cells, on the same points as
// colatitude and longitude in radians (converted outside the loop).
void bm_healpix_ang2pix_ring(benchmark::State& state) {
  const auto& p = points();
  std::vector<double> theta(kPointCount), phi(kPointCount);
  for (std::size_t i = 0; i < kPointCount; ++i) {
    // Colatitude is counted from the north pole: latitude 90 degrees becomes 0, the equator pi/2,
    // and latitude -90 degrees pi.
    theta[i] = 0.5 * tesmor_bench::kPi - p.lat_rad[i];
    phi[i] = p.lon_rad[i];
  }
  std::vector<long> out(kPointCount);
  for (auto _ : state) {
    long nside = tesmor_bench::kHealpixNside;
    benchmark::DoNotOptimize(nside);
    for (std::size_t i = 0; i < kPointCount; ++i) ang2pix_ring(nside, theta[i], phi[i], &out[i]);
    benchmark::ClobberMemory();
  }
  count_calls(state, kPointCount);
}
#endif

// Column and row of every sector number of the grid, both per call.
void bm_tesmor_getcol_getrow(benchmark::State& state) {
  // For order 128 this is 4 * 16384 + 1 = 65537. The loop below includes last, so the arrays need
  // 65538 entries. The product is computed in 32 bits, which bounds how far kGridOrder can be
  // raised.
  const int32_t last = 4 * kGridOrder * kGridOrder + 1;
  // cols is initialised before rows in the same declaration, which is what lets rows take its size
  // from it.
  std::vector<int32_t> cols(static_cast<std::size_t>(last) + 1), rows(cols.size());
  for (auto _ : state) {
    int32_t n = kGridOrder;
    benchmark::DoNotOptimize(n);
    for (int32_t i = 0; i <= last; ++i) {
      cols[static_cast<std::size_t>(i)] = tesmor_getcol(i, n);
      rows[static_cast<std::size_t>(i)] = tesmor_getrow(i, n);
    }
    benchmark::ClobberMemory();
  }
  // One item is a getcol and a getrow.
  count_calls(state, static_cast<std::size_t>(last) + 1);
}

// Script calls through the stand-in host: a state with the module loaded,
// the function found once, the arguments of each point set in place.
struct ScriptState {
  i_State* state = ihost_new();
  ihost_function fn{};
  bool ok = false;
  explicit ScriptState(const char* name) {
    // The steps stop at the first failure, so ihost_load is not reached without a state, nor
    // ihost_find without a loaded module. Callers must test ok before using fn.
    ok = state && ihost_load(state, TESMOR_MODULE_PATH) == 0 &&
         ihost_find(state, "tesmor", name, &fn) == 0;
  }
  ~ScriptState() { ihost_free(state); }
};

// Script arguments are in degrees, where the native benchmark passes radians. The order is
// longitude, latitude, centre longitude, centre latitude, field of view, cx, cy.
void bm_script_stereo(benchmark::State& state) {
  ScriptState host("stereo");
  if (!host.ok) {
    state.SkipWithError("cannot load the module into a script state");
    return;
  }
  const auto& p = points();
  std::vector<double> xs(kPointCount), ys(kPointCount);
  ihost_value args[7];
  for (auto& a : args) a = ihost_number(0.0);
  for (auto _ : state) {
    const View v = hidden_view();
    // These five slots hold the view and are the same for every point, so they are written once
    // per iteration; only the first two change from call to call.
    args[2].number = v.lon0_deg;
    args[3].number = v.lat0_deg;
    args[4].number = v.fov_deg;
    args[5].number = v.cx;
    args[6].number = v.cy;
    for (std::size_t i = 0; i < kPointCount; ++i) {
      args[0].number = p.lon_deg[i];
      args[1].number = p.lat_deg[i];
      // ihost_call is expected to return the number of results, here x and y; any other value is
      // treated as an error.
      if (ihost_call(host.state, &host.fn, args, 7) != 2) {
        state.SkipWithError(ihost_error(host.state));
        // Returning leaves the timing loop at once, and the destructor of host frees the script
        // state after the message has been handed over.
        return;
      }
      // The results are copied out before the next call is made on the same state.
      const double* r = ihost_results(host.state);
      xs[i] = r[0];
      ys[i] = r[1];
    }
    benchmark::ClobberMemory();
  }
  count_calls(state, kPointCount);
}

void run_script_sector(benchmark::State& state, const char* name) {
  ScriptState host(name);
  if (!host.ok) {
    state.SkipWithError("cannot load the module into a script state");
    return;
  }
  // getsect takes longitude, latitude, the limit and the order, while getraws has no limit and
  // takes the order third.
  const bool with_limit = std::string(name) == "getsect";
  const auto& p = points();
  std::vector<double> out(kPointCount);
  ihost_value args[4] = {ihost_number(0), ihost_number(0), ihost_number(80.0), ihost_number(80.0)};
  // For getsect slot 3 becomes 128 and slot 2 keeps the limit of 80. For getraws slot 2 becomes
  // 128, and slot 3 is not passed because count is 3.
  args[with_limit ? 3 : 2].number = kGridOrder;
  const std::size_t count = with_limit ? 4 : 3;
  for (auto _ : state) {
    for (std::size_t i = 0; i < kPointCount; ++i) {
      args[0].number = p.lon_deg[i];
      args[1].number = p.lat_deg[i];
      if (ihost_call(host.state, &host.fn, args, count) != 1) {
        state.SkipWithError(ihost_error(host.state));
        return;
      }
      out[i] = ihost_results(host.state)[0];
    }
    benchmark::ClobberMemory();
  }
  count_calls(state, kPointCount);
}

void bm_script_getraws(benchmark::State& state) { run_script_sector(state, "getraws"); }
void bm_script_getsect(benchmark::State& state) { run_script_sector(state, "getsect"); }

// Before anything is timed: the module, the closed form and PROJ must give
// the same image of a few points, after scaling PROJ's unit sphere (90
// degrees from the centre at 2) to the module's R.
bool references_agree() {
  const View v;
  // Scale of the image: a point at angle c from the centre lands r * tan(c / 2) away from it. With
  // a 90 degree view and cx = 400, r is 400 / tan(22.5 degrees), about 965.7, so a point 45
  // degrees off lands 400 from the centre, at the edge of the view.
  const double r = v.cx / std::tan(v.fov() / 4.0);
  const auto& p = points();
  double worst = 0.0;
  int checked = 0;
#ifdef TESMOR_BENCH_HAVE_PROJ
  ProjStere proj;
  if (!proj.op) {
    std::printf("agreement check: PROJ could not create +proj=stere\n");
    return false;
  }
#endif
  // Stops once 16 points have been compared. Points skipped below do not count, so the loop may
  // look at more than 16.
  for (std::size_t i = 0; i < kPointCount && checked < 16; ++i) {
    double tx, ty, cfx, cfy;
    tesmor_stereo(p.lon_rad[i], p.lat_rad[i], v.lon0(), v.lat0(), v.fov(), v.cx, v.cy, &tx, &ty);
    tesmor_bench::closed_form_stereo(p.lon_rad[i], p.lat_rad[i], v.lon0(), v.lat0(), v.fov(), v.cx,
                                     v.cy, &cfx, &cfy);
    // Moves the origin to the centre of view and divides by r. The sign of y is turned round
    // because the module's y falls where PROJ's rises.
    const double ux = (tx - v.cx) / r, uy = (v.cy - ty) / r;
    // The distance here is tan(c / 2), so a limit of 3 leaves out points more than about 143
    // degrees from the centre.
    if (std::hypot(ux, uy) > 3.0) continue;  // far behind the centre: ill-conditioned
    ++checked;
    worst = std::fmax(worst, std::fabs(ux - (cfx - v.cx) / r));
    worst = std::fmax(worst, std::fabs(uy - (v.cy - cfy) / r));
#ifdef TESMOR_BENCH_HAVE_PROJ
    const PJ_COORD out = proj_trans(proj.op, PJ_FWD, proj_coord(p.lon_rad[i], p.lat_rad[i], 0, 0));
    // At 90 degrees from the centre PROJ gives 2 and the scaled module result is 1, hence the
    // halving.
    worst = std::fmax(worst, std::fabs(ux - out.xy.x / 2.0));
    worst = std::fmax(worst, std::fabs(uy - out.xy.y / 2.0));
#endif
  }
  // The bound is relative to R: 1e-9 of 965.7 is about a millionth of a pixel. Requiring checked >
  // 0 keeps a run that compared nothing from passing.
  const bool ok = worst <= 1e-9 && checked > 0;
#ifdef TESMOR_BENCH_HAVE_PROJ
  const char* compared = "tesmor_stereo, the closed form and PROJ";
#else
  const char* compared = "tesmor_stereo and the closed form";
#endif
  std::printf("agreement check on %d points: %s differ by at most %.3g x R (%s)\n", checked,
              compared, worst, ok ? "ok, within 1e-9" : "FAILED: more than 1e-9");
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  // Initialize takes the library's own flags out of argv, so whatever is left for the next line to
  // find is unknown and ends the program.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

#ifndef TESMOR_BENCH_HAVE_PROJ
  std::printf("reference skipped: PROJ stere (libproj-dev was not found at build time)\n");
#endif
#ifndef TESMOR_BENCH_HAVE_HEALPIX
  std::printf(
      "reference skipped: HEALPix ang2pix_ring (libchealpix-dev was not found at "
      "build time)\n");
#endif
  // Ratios between functions that compute different images would mean nothing, so disagreement
  // ends the run before anything is registered.
  if (!references_agree()) return 1;

  using benchmark::RegisterBenchmark;
  RegisterBenchmark("stereo/tesmor_stereo", bm_tesmor_stereo);
  RegisterBenchmark("stereo/closed_form", bm_closed_form_stereo);
  RegisterBenchmark("stereo/literal_steps", bm_literal_stereo);
#ifdef TESMOR_BENCH_HAVE_PROJ
  RegisterBenchmark("stereo/proj_stere", bm_proj_stere);
#endif
  RegisterBenchmark("stereo/script_call", bm_script_stereo);
  // Each thread count runs for at least half a second whatever the command
  // line asks, so that the threads overlap and the speed-up means something
  // even in a brief run.
  RegisterBenchmark("stereo/threads", bm_tesmor_stereo_threads)
      ->MinTime(0.5)
      ->Threads(1)
      ->Threads(2)
      ->Threads(4)
      ->Threads(8)
      ->UseRealTime();
  RegisterBenchmark("round/tesmor_round", bm_tesmor_round);
  RegisterBenchmark("sector/tesmor_getraws", bm_tesmor_getraws);
  RegisterBenchmark("sector/tesmor_getsect", bm_tesmor_getsect);
  RegisterBenchmark("sector/closed_form", bm_closed_form_sector);
#ifdef TESMOR_BENCH_HAVE_HEALPIX
  RegisterBenchmark("sector/healpix_ang2pix_ring", bm_healpix_ang2pix_ring);
#endif
  RegisterBenchmark("sector/script_getraws", bm_script_getraws);
  RegisterBenchmark("sector/script_getsect", bm_script_getsect);
  RegisterBenchmark("sector/tesmor_getcol_getrow", bm_tesmor_getcol_getrow);

  // Goals naming a benchmark that was not built, or was filtered out on the command line, print as
  // not measured, so the PROJ and HEALPix goals need no conditional compilation.
  tesmor_bench::GoalReporter reporter;
  reporter.add_goal(
      {"tesmor_stereo / closed form", "stereo/tesmor_stereo", "stereo/closed_form", 1.15});
  reporter.add_goal({"tesmor_stereo / PROJ stere (faster than PROJ)", "stereo/tesmor_stereo",
                     "stereo/proj_stere", 1.0});
  // The two sides do the same projection on the same points, so the ratio shows what the host and
  // argument passing add; 2.0 allows a script call to take twice the native time.
  reporter.add_goal(
      {"script call / native call, stereo", "stereo/script_call", "stereo/tesmor_stereo", 2.0});
  reporter.add_goal({"tesmor_getraws / closed-form grid lookup", "sector/tesmor_getraws",
                     "sector/closed_form", 1.2});
  reporter.add_goal({"tesmor_getsect / closed-form grid lookup", "sector/tesmor_getsect",
                     "sector/closed_form", 1.2});
  reporter.add_goal({"tesmor_getraws / HEALPix ang2pix_ring (faster)", "sector/tesmor_getraws",
                     "sector/healpix_ang2pix_ring", 1.0});
  reporter.add_goal({"tesmor_getsect / HEALPix ang2pix_ring (faster)", "sector/tesmor_getsect",
                     "sector/healpix_ang2pix_ring", 1.0});
  // The names carry the suffixes the library appends for MinTime, UseRealTime and Threads, so
  // changing those settings changes the names to look up. The final true reverses the test: 8 ns
  // per call on one thread against 1 ns on eight gives 8.0, which reaches 7.0.
  reporter.add_goal({"stereo throughput, 8 threads / 1 thread",
                     "stereo/threads/min_time:0.500/real_time/threads:1",
                     "stereo/threads/min_time:0.500/real_time/threads:8", 7.0, true});
  // The cores this process may run on bound any speed-up.
  cpu_set_t allowed;
  // The affinity mask counts only the cores this process is allowed to use, so a run pinned to 2
  // of 16 cores reports 2. If the mask cannot be read, the library's count of processors is used
  // instead.
  const int usable = sched_getaffinity(0, sizeof allowed, &allowed) == 0
                         ? CPU_COUNT(&allowed)
                         : benchmark::CPUInfo::Get().num_cpus;
  reporter.add_note("thread figures ran on " + std::to_string(usable) + " cores (of " +
                    std::to_string(benchmark::CPUInfo::Get().num_cpus) +
                    " online); no speed-up can exceed " + std::to_string(usable));
  // The reporter prints its table, goals and notes when this run finishes, so all of them have to
  // be added before this call.
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
