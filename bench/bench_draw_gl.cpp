// SPDX-License-Identifier: MIT
// Time per quad of tesmor_square and tesmor_rectangle in a real OpenGL
// context (Mesa's llvmpipe, off-screen), beside the same ten calls made
// inline. Each batch ends with glFinish, so the time includes drawing.
#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "bench_points.h"
#include "bench_quads.h"
#include "goal_reporter.h"
#include "offscreen_gl.h"
#include "tesmor.h"

namespace {

using tesmor_bench::count_calls;

using tesmor_bench::inline_rectangle;
using tesmor_bench::inline_square;
using tesmor_bench::kQuads;
using tesmor_bench::Quad;
using tesmor_bench::quads;

void bm_tesmor_square(benchmark::State& state) {
  for (auto _ : state) {
    // The warm-up in main has already built the list, so calling quads() here only returns the
    // shared reference.
    for (const Quad& d : quads()) tesmor_square(d.x, d.y, d.halfw);
    // OpenGL may queue commands and return early. Waiting once per batch charges the drawing to
    // this iteration and spreads the cost of the wait over 256 quads.
    glFinish();
  }
  count_calls(state, kQuads);
}

void bm_inline_square(benchmark::State& state) {
  for (auto _ : state) {
    for (const Quad& d : quads()) inline_square(d);
    glFinish();
  }
  count_calls(state, kQuads);
}

void bm_tesmor_rectangle(benchmark::State& state) {
  for (auto _ : state) {
    for (const Quad& d : quads()) tesmor_rectangle(d.x, d.y, d.halfw, d.halfh, d.angle);
    glFinish();
  }
  count_calls(state, kQuads);
}

// Same batch and same glFinish as the module's version, so the two differ only in who computes the
// corners and makes the calls.
void bm_inline_rectangle(benchmark::State& state) {
  for (auto _ : state) {
    for (const Quad& d : quads()) inline_rectangle(d);
    glFinish();
  }
  count_calls(state, kQuads);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  std::string error;
  // The context has to exist before any OpenGL call below, and it stays in scope until main
  // returns, after the last benchmark has run.
  const auto context = tesmor_gl::OffscreenContext::create(800, 600, error);
  if (!context) {
    std::printf("benchmark skipped: no off-screen OpenGL context (%s)\n", error.c_str());
    // A machine without a usable context counts as a skip and not as a failure, hence exit status
    // 0.
    return 0;
  }
  context->set_pixel_projection();
  if (tesmor_gl::make_star_sprite(16) == 0) {
    std::printf("benchmark skipped: cannot make a texture\n");
    return 0;
  }
  glEnable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  // Ordinary alpha blending: a source alpha of 0.25 gives a quarter of the new colour plus three
  // quarters of what is already there. Every covered pixel therefore needs a read of the target as
  // well as a write.
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  // Printed so that the figures can be tied to the driver that produced them, which need not be
  // llvmpipe on every machine.
  std::printf("OpenGL renderer: %s\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
  // The first quads compile the driver's shaders; that is not timed.
  for (const Quad& d : quads()) tesmor_rectangle(d.x, d.y, d.halfw, d.halfh, d.angle);
  // Without this wait, warm-up work still in the queue could be charged to the first timed batch.
  glFinish();

  using benchmark::RegisterBenchmark;
  RegisterBenchmark("quad/tesmor_square/gl", bm_tesmor_square);
  RegisterBenchmark("quad/inline_square/gl", bm_inline_square);
  RegisterBenchmark("quad/tesmor_rectangle/gl", bm_tesmor_rectangle);
  RegisterBenchmark("quad/inline_rectangle/gl", bm_inline_rectangle);

  tesmor_bench::GoalReporter reporter;
  // The names must equal the registered ones exactly, since the reporter looks the timings up by
  // string.
  reporter.add_goal({"tesmor_square / ten calls inline, llvmpipe", "quad/tesmor_square/gl",
                     "quad/inline_square/gl", 1.1});
  reporter.add_goal({"tesmor_rectangle / ten calls inline, llvmpipe", "quad/tesmor_rectangle/gl",
                     "quad/inline_rectangle/gl", 1.1});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
