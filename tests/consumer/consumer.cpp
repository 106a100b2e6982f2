// SPDX-License-Identifier: MIT
// Links the installed libtesmor and the stand-in host from C++: calls one
// native function of each kind, then loads the installed module file through
// the host and calls a script function. A header without working extern "C"
// guards fails here at link time. The OpenGL entry points are this program's
// own recorder, exported (-rdynamic) so that the module's drawing calls land
// in it.
// The build names the installed module file in TESMOR_MODULE_FILE.
#include <tesmor.h>
#include <tesmor/libi_standin.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

namespace {

struct GlCall {
  char kind;  // 'b' glBegin, 't' glTexCoord2d, 'v' glVertex2d, 'e' glEnd
  double a;
  double b;
};

std::vector<GlCall>& gl_calls() {
  static std::vector<GlCall> calls;
  return calls;
}

int failures = 0;

void expect(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "consumer.cpp: %s\n", what);
    ++failures;
  }
}

bool near(double a, double b) { return std::fabs(a - b) < 1e-9; }

void call_natives() {
  using std::numbers::pi;

  expect(tesmor_round(-2.5, 0) == -2.0, "tesmor_round(-2.5, 0) != -2");

  // Straight north of the centre by half the field of view: the top edge.
  std::array<double, 2> xy{};
  tesmor_stereo(0, pi / 4, 0, 0, pi / 2, 400, 300, &xy[0], &xy[1]);
  expect(near(xy[0], 400) && near(xy[1], -100), "tesmor_stereo: (0, pi/4) not at (400, -100)");

  expect(tesmor_getraws(100, 45, 2) == 2, "tesmor_getraws(100, 45, 2) != 2");
  expect(tesmor_getsect(45, 80, 75, 2) == 0, "tesmor_getsect: north cap is not 0");
  expect(tesmor_getcol(17, 2) == 1, "tesmor_getcol(17, 2) != 1");

  // Turned by 180 degrees, the first corner moves to (x + halfw, y - halfh).
  tesmor_rectangle(1, 2, 3, 4, 180);
  const auto& calls = gl_calls();
  expect(calls.size() == 10 && calls.front().kind == 'b' && calls.front().a == 7 &&
             calls.back().kind == 'e',
         "tesmor_rectangle: not one GL_QUADS of ten calls");
  expect(calls.size() > 2 && calls[2].kind == 'v' && std::fabs(calls[2].a - 4) < 1e-12 &&
             std::fabs(calls[2].b + 2) < 1e-12,
         "tesmor_rectangle: first corner not at (4, -2)");
}

void call_through_host(const char* module_file) {
  i_State* state = ihost_new();
  if (!state) {
    expect(false, "ihost_new failed");
    return;
  }
  if (ihost_load(state, module_file) != 0) {
    std::fprintf(stderr, "consumer.cpp: %s\n", ihost_error(state));
    expect(false, "the installed module does not load");
  } else {
    // Scripts pass degrees: half the 90 degree field east is the right edge.
    const std::array<ihost_value, 7> args = {ihost_number(45), ihost_number(0),  ihost_number(0),
                                             ihost_number(0),  ihost_number(90), ihost_number(400),
                                             ihost_number(300)};
    const int n = ihost_call_by_name(state, "tesmor", "stereo", args.data(), args.size());
    expect(n == 2, "tesmor.stereo did not give two results");
    if (n == 2) {
      const double* r = ihost_results(state);
      expect(near(r[0], 800) && near(r[1], 300),
             "tesmor.stereo(45, 0, 0, 0, 90, ...) not (800, 300)");
    }
  }
  ihost_free(state);
}

}  // namespace

extern "C" {
void glBegin(unsigned mode) { gl_calls().push_back({'b', double(mode), 0}); }
void glTexCoord2d(double s, double t) { gl_calls().push_back({'t', s, t}); }
void glVertex2d(double x, double y) { gl_calls().push_back({'v', x, y}); }
void glEnd() { gl_calls().push_back({'e', 0, 0}); }
}

int main() {
  call_natives();
  call_through_host(TESMOR_MODULE_FILE);
  if (failures) return 1;
  std::puts("consumer.cpp: ok");
  return 0;
}
