// Time per quad of tesmor_square and tesmor_rectangle with the recording
// OpenGL layer, which costs the same for every caller: the module's own
// cost is what they take beyond the same ten calls made inline. Also the
// two as script calls through the stand-in host.
#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>

#include "bench_points.h"
#include "gl_recorder.h"
#include "goal_reporter.h"
#include "ihost.h"
#include "tesmor.h"

namespace {

using tesmor_bench::count_calls;

using tesmor_bench::kPi;

// Quads per iteration; the recording is cleared after each batch so that it
// stays in cache.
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
  const auto &q = quads();
  for (auto _ : state) {
    for (const Quad &d : q) tesmor_square(d.x, d.y, d.halfw);
    gl_recorder::clear();
  }
  count_calls(state, kQuads);
}

// The same ten calls as tesmor_square, made here.
__attribute__((noinline)) void inline_square(double x, double y, double half) {
  glBegin(GL_QUADS);
  glTexCoord2d(0.0, 0.0);
  glVertex2d(x - half, y + half);
  glTexCoord2d(0.0, 1.0);
  glVertex2d(x - half, y - half);
  glTexCoord2d(1.0, 1.0);
  glVertex2d(x + half, y - half);
  glTexCoord2d(1.0, 0.0);
  glVertex2d(x + half, y + half);
  glEnd();
}

void bm_inline_square(benchmark::State &state) {
  const auto &q = quads();
  for (auto _ : state) {
    for (const Quad &d : q) {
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
    gl_recorder::clear();
  }
  count_calls(state, kQuads);
}

void bm_tesmor_rectangle(benchmark::State &state) {
  const auto &q = quads();
  for (auto _ : state) {
    for (const Quad &d : q) tesmor_rectangle(d.x, d.y, d.halfw, d.halfh, d.angle);
    gl_recorder::clear();
  }
  count_calls(state, kQuads);
}

void bm_inline_rectangle(benchmark::State &state) {
  const auto &q = quads();
  for (auto _ : state) {
    for (const Quad &d : q) {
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
    gl_recorder::clear();
  }
  count_calls(state, kQuads);
}

void run_script_quad(benchmark::State &state, const char *name, std::size_t count) {
  i_State *host = ihost_new();
  ihost_function fn{};
  if (!host || ihost_load(host, TESMOR_MODULE_PATH) != 0 ||
      ihost_find(host, "tesmor", name, &fn) != 0) {
    state.SkipWithError("cannot load the module into a script state");
    ihost_free(host);
    return;
  }
  const auto &q = quads();
  ihost_value args[5];
  for (auto &a : args) a = ihost_number(0.0);
  for (auto _ : state) {
    for (const Quad &d : q) {
      args[0].number = d.x;
      args[1].number = d.y;
      args[2].number = d.halfw;
      args[3].number = d.halfh;
      args[4].number = d.angle;
      if (ihost_call(host, &fn, args, count) != 0) {
        state.SkipWithError(ihost_error(host));
        break;
      }
    }
    gl_recorder::clear();
  }
  ihost_free(host);
  count_calls(state, kQuads);
}

void bm_script_square(benchmark::State &state) { run_script_quad(state, "square", 3); }
void bm_script_rectangle(benchmark::State &state) { run_script_quad(state, "rectangle", 5); }

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  // The inline reference must record exactly what the module records.
  gl_recorder::clear();
  tesmor_square(1.5, -2.25, 0.75);
  const std::vector<gl_recorder::GlCall> from_module = gl_recorder::calls();
  gl_recorder::clear();
  inline_square(1.5, -2.25, 0.75);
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

  tesmor_bench::GoalReporter reporter;
  reporter.add_goal({"tesmor_square / ten calls inline", "quad/tesmor_square/recorded",
                     "quad/inline_square/recorded", 1.1});
  reporter.add_goal({"tesmor_rectangle / ten calls inline", "quad/tesmor_rectangle/recorded",
                     "quad/inline_rectangle/recorded", 1.1});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
