// SPDX-License-Identifier: MIT
// Time per quad of tesmor_square and tesmor_rectangle with the recording
// OpenGL layer, which costs the same for every caller: the module's own
// cost is what they take beyond the same ten calls made inline. Also the
// two as script calls through the stand-in host.
#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>

#include "bench_points.h"
#include "bench_quads.h"
#include "gl_recorder.h"
#include "goal_reporter.h"
#include "libi_standin.h"
#include "tesmor.h"

namespace {

using tesmor_bench::count_calls;

using tesmor_bench::inline_rectangle;
using tesmor_bench::inline_square;
using tesmor_bench::kQuads;
using tesmor_bench::Quad;
using tesmor_bench::quads;

// The recording is cleared after each batch of quads so that it stays in
// cache.

void bm_tesmor_square(benchmark::State& state) {
  // The first call to quads() builds the shared list, so taking the reference here keeps that work
  // out of the timed loop.
  const auto& q = quads();
  for (auto _ : state) {
    for (const Quad& d : q) tesmor_square(d.x, d.y, d.halfw);
    gl_recorder::clear();
  }
  // One iteration draws kQuads quads, so the reporter divides its time by 256. A batch of 25.6
  // microseconds would show as 100 ns per quad, including a 256th of the clear.
  count_calls(state, kQuads);
}

void bm_inline_square(benchmark::State& state) {
  const auto& q = quads();
  for (auto _ : state) {
    for (const Quad& d : q) inline_square(d);
    gl_recorder::clear();
  }
  count_calls(state, kQuads);
}

void bm_tesmor_rectangle(benchmark::State& state) {
  const auto& q = quads();
  for (auto _ : state) {
    for (const Quad& d : q) tesmor_rectangle(d.x, d.y, d.halfw, d.halfh, d.angle);
    gl_recorder::clear();
  }
  count_calls(state, kQuads);
}

// The reference converts the angle and takes its cosine and sine for each quad, so the ratio
// compares whole rectangles and not just the ten OpenGL calls.
void bm_inline_rectangle(benchmark::State& state) {
  const auto& q = quads();
  for (auto _ : state) {
    for (const Quad& d : q) inline_rectangle(d);
    gl_recorder::clear();
  }
  count_calls(state, kQuads);
}

// Loads the module into a fresh script state, looks the function up once, and then times only the
// argument writes, the calls and the clearing of the recording. count is the number of arguments
// passed on.
void run_script_quad(benchmark::State& state, const char* name, std::size_t count) {
  i_State* host = ihost_new();
  ihost_function fn{};
  if (!host || ihost_load(host, TESMOR_MODULE_PATH) != 0 ||
      ihost_find(host, "tesmor", name, &fn) != 0) {
    state.SkipWithError("cannot load the module into a script state");
    ihost_free(host);
    return;
  }
  const auto& q = quads();
  ihost_value args[5];
  // Each slot is made a number once, so the loop has only to overwrite the number field.
  for (auto& a : args) a = ihost_number(0.0);
  for (auto _ : state) {
    for (const Quad& d : q) {
      // All five slots are written whatever the function. For square, count is 3 and the call is
      // given only x, y and halfw.
      args[0].number = d.x;
      args[1].number = d.y;
      args[2].number = d.halfw;
      args[3].number = d.halfh;
      args[4].number = d.angle;
      if (ihost_call(host, &fn, args, count) != 0) {
        // The message is fetched from the host, so this has to come before ihost_free.
        state.SkipWithError(ihost_error(host));
        break;
      }
    }
    gl_recorder::clear();
  }
  ihost_free(host);
  count_calls(state, kQuads);
}

void bm_script_square(benchmark::State& state) { run_script_quad(state, "square", 3); }
void bm_script_rectangle(benchmark::State& state) { run_script_quad(state, "rectangle", 5); }

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  // The inline reference must record exactly what the module records.
  gl_recorder::clear();
  tesmor_square(1.5, -2.25, 0.75);
  // The recording is copied into a vector of its own, because the next clear empties the recorder
  // before the inline calls are made.
  const std::vector<gl_recorder::GlCall> from_module = gl_recorder::calls();
  gl_recorder::clear();
  inline_square({1.5, -2.25, 0.75, 0.75, 0.0});
  // The size test matters on its own: if nothing reached the recorder, both recordings would be
  // empty and compare equal. Ten is glBegin, four pairs of texture coordinate and vertex, and
  // glEnd.
  if (from_module.size() != 10 || !(from_module == gl_recorder::calls())) {
    std::printf("the recording layer is not bound: tesmor_square recorded %zu calls\n",
                from_module.size());
    return 1;
  }
  gl_recorder::clear();

  using benchmark::RegisterBenchmark;
  RegisterBenchmark("quad/tesmor_square/recorded", bm_tesmor_square);
  RegisterBenchmark("quad/inline_square/recorded", bm_inline_square);
  RegisterBenchmark("quad/tesmor_rectangle/recorded", bm_tesmor_rectangle);
  RegisterBenchmark("quad/inline_rectangle/recorded", bm_inline_rectangle);
  RegisterBenchmark("quad/script_square/recorded", bm_script_square);
  RegisterBenchmark("quad/script_rectangle/recorded", bm_script_rectangle);

  // Goals find their timings by exact benchmark name, so a renamed registration above must be
  // renamed here too, or the goal prints as not measured. With a limit of 1.1, 54 ns against 50 ns
  // gives 1.08 and is reached, while 56 ns gives 1.12 and is missed.
  tesmor_bench::GoalReporter reporter;
  reporter.add_goal({"tesmor_square / ten calls inline", "quad/tesmor_square/recorded",
                     "quad/inline_square/recorded", 1.1});
  reporter.add_goal({"tesmor_rectangle / ten calls inline", "quad/tesmor_rectangle/recorded",
                     "quad/inline_rectangle/recorded", 1.1});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
