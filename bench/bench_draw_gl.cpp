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
#include "goal_reporter.h"
#include "offscreen_gl.h"
#include "tesmor.h"

namespace {

using tesmor_bench::count_calls;

using tesmor_bench::kPi;

constexpr std::size_t kQuads = 256;

struct Quad {
  double x, y, halfw, halfh, angle;
};

const std::vector<Quad> &quads() {
  static const std::vector<Quad> shared = [] {
    const auto &p = tesmor_bench::points();
    std::vector<Quad> q;
    for (std::size_t i = 0; i < kQuads; ++i) {
      q.push_back({p.lon_deg[i] * 2.0, p.lat_deg[i] * 3.0 + 300.0, 4.0 + p.lat_deg[i] / 30.0,
                   3.0 + p.lon_deg[i] / 120.0, p.lon_deg[kQuads + i]});
    }
    return q;
  }();
  return shared;
}


void bm_tesmor_square(benchmark::State &state) {
  for (auto _ : state) {
    for (const Quad &d : quads()) tesmor_square(d.x, d.y, d.halfw);
    glFinish();
  }
  count_calls(state, kQuads);
}

void bm_inline_square(benchmark::State &state) {
  for (auto _ : state) {
    for (const Quad &d : quads()) {
      glBegin(GL_QUADS);
      glTexCoord2d(0.0, 0.0);
      glVertex2d(d.x - d.halfw, d.y + d.halfw);
      glTexCoord2d(0.0, 1.0);
      glVertex2d(d.x - d.halfw, d.y - d.halfw);
      glTexCoord2d(1.0, 1.0);
      glVertex2d(d.x + d.halfw, d.y - d.halfw);
      glTexCoord2d(1.0, 0.0);
      glVertex2d(d.x + d.halfw, d.y + d.halfw);
      glEnd();
    }
    glFinish();
  }
  count_calls(state, kQuads);
}

void bm_tesmor_rectangle(benchmark::State &state) {
  for (auto _ : state) {
    for (const Quad &d : quads()) tesmor_rectangle(d.x, d.y, d.halfw, d.halfh, d.angle);
    glFinish();
  }
  count_calls(state, kQuads);
}

void bm_inline_rectangle(benchmark::State &state) {
  for (auto _ : state) {
    for (const Quad &d : quads()) {
      const double theta = (d.angle * kPi) / 180.0;
      const double cs = std::cos(theta);
      const double sn = std::sin(theta);
      const double w = d.halfw, h = d.halfh;
      glBegin(GL_QUADS);
      glTexCoord2d(0.0, 0.0);
      glVertex2d(d.x + (h * sn - w * cs), d.y + (h * cs + w * sn));
      glTexCoord2d(0.0, 1.0);
      glVertex2d(d.x + (-w * cs - h * sn), d.y + (w * sn - h * cs));
      glTexCoord2d(1.0, 1.0);
      glVertex2d(d.x + (w * cs - h * sn), d.y + (-h * cs - w * sn));
      glTexCoord2d(1.0, 0.0);
      glVertex2d(d.x + (w * cs + h * sn), d.y + (h * cs - w * sn));
      glEnd();
    }
    glFinish();
  }
  count_calls(state, kQuads);
}

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  std::string error;
  const auto context = tesmor_gl::OffscreenContext::create(800, 600, error);
  if (!context) {
    std::printf("benchmark skipped: no off-screen OpenGL context (%s)\n", error.c_str());
    return 0;
  }
  context->set_pixel_projection();
  if (tesmor_gl::make_star_sprite(16) == 0) {
    std::printf("benchmark skipped: cannot make a texture\n");
    return 0;
  }
  glEnable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  std::printf("OpenGL renderer: %s\n", reinterpret_cast<const char *>(glGetString(GL_RENDERER)));
  // The first quads compile the driver's shaders; that is not timed.
  for (const Quad &d : quads()) tesmor_rectangle(d.x, d.y, d.halfw, d.halfh, d.angle);
  glFinish();

  using benchmark::RegisterBenchmark;
  RegisterBenchmark("quad/tesmor_square/gl", bm_tesmor_square);
  RegisterBenchmark("quad/inline_square/gl", bm_inline_square);
  RegisterBenchmark("quad/tesmor_rectangle/gl", bm_tesmor_rectangle);
  RegisterBenchmark("quad/inline_rectangle/gl", bm_inline_rectangle);

  tesmor_bench::GoalReporter reporter;
  reporter.add_goal({"tesmor_square / ten calls inline, llvmpipe", "quad/tesmor_square/gl",
                     "quad/inline_square/gl", 1.1});
  reporter.add_goal({"tesmor_rectangle / ten calls inline, llvmpipe", "quad/tesmor_rectangle/gl",
                     "quad/inline_rectangle/gl", 1.1});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
