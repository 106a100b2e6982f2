// SPDX-License-Identifier: MIT
// Fuzzes the native functions with arbitrary doubles and 32-bit integers.
// Besides running clean under the sanitizers, every call must keep the
// promises that hold for all inputs: both outputs of the projection written,
// caps before the grid, column and row inverting the numbering, and exactly
// ten OpenGL calls per quad.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <GL/gl.h>

#include "fuzz_input.h"
#include "gl_recorder.h"
#include "tesmor.h"

namespace {

// A signalling NaN with a payload no arithmetic produces: still there after
// a call means the output was not written.
constexpr uint64_t kUnwritten = 0x7ff4dead0000beefull;

uint64_t bits_of(double v) {
  uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

double unwritten() {
  double v;
  std::memcpy(&v, &kUnwritten, sizeof v);
  return v;
}

void require(bool ok) {
  if (!ok) std::abort();
}

void check_stereo(FuzzInput& in) {
  double a[7];
  for (double& v : a) v = in.real();
  double x = unwritten();
  double y = unwritten();
  tesmor_stereo(a[0], a[1], a[2], a[3], a[4], a[5], a[6], &x, &y);
  require(bits_of(x) != kUnwritten && bits_of(y) != kUnwritten);
  // One location for both: it ends up holding y.
  double both = unwritten();
  tesmor_stereo(a[0], a[1], a[2], a[3], a[4], a[5], a[6], &both, &both);
  require(bits_of(both) == bits_of(y));
}

void check_sectors(FuzzInput& in) {
  const double lon = in.real();
  const double lat = in.real();
  const double limit = in.real();
  const int32_t n = in.integer();
  const int32_t raw = tesmor_getraws(lon, lat, n);
  const int32_t sect = tesmor_getsect(lon, lat, limit, n);
  if (lat > limit) {
    require(sect == 0);
  } else if (lat < -limit) {
    const uint32_t un = static_cast<uint32_t>(n);
    require(sect == static_cast<int32_t>(4u * un * un + 1u));
  } else {
    require(sect == raw);
  }
  // Inside the grid's own domain the number is one of its sectors,
  // subnormal longitudes and exact column boundaries included.
  if (n >= 1 && n <= TESMOR_MAX_ORDER && lon >= 0.0 && lon < 360.0 && lat >= -90.0 && lat <= 90.0) {
    require(raw >= 1 && static_cast<int64_t>(raw) <= 4 * int64_t{n} * n);
  }
}

void check_column_and_row(FuzzInput& in) {
  const int32_t index = in.integer();
  // Every 32-bit order, or one folded into the grid's orders 1 to TESMOR_MAX_ORDER,
  // where the numbering is inverted.
  const bool fold = (in.byte() & 1u) != 0;
  const int32_t raw_n = in.integer();
  const int32_t n =
      fold ? static_cast<int32_t>(static_cast<uint32_t>(raw_n) % uint32_t{TESMOR_MAX_ORDER}) + 1
           : raw_n;
  const int32_t col = tesmor_getcol(index, n);
  const int32_t row = tesmor_getrow(index, n);
  if (n < 1 || n > TESMOR_MAX_ORDER) {
    require(col == INT32_MIN && row == INT32_MIN);
    return;
  }
  const int64_t m = 2 * int64_t{n};
  require(index >= 0 ? (col >= 1 && col <= m) : (col > -m && col <= m));
  require((int64_t{row} - 1) * m + col == index);
}

void check_quads(FuzzInput& in) {
  const double x = in.real();
  const double y = in.real();
  const double half = in.real();
  const double halfh = in.real();
  const double angle = in.real();
  const double tex[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};

  auto check_sequence = [&](const std::vector<gl_recorder::GlCall>& calls) {
    require(calls.size() == 10);
    require(calls[0].kind == gl_recorder::GlCallKind::kBegin && calls[0].mode == GL_QUADS);
    for (int c = 0; c < 4; ++c) {
      const auto& t = calls[1 + 2 * c];
      require(t.kind == gl_recorder::GlCallKind::kTexCoord2d && t.a == tex[c][0] &&
              t.b == tex[c][1]);
      require(calls[2 + 2 * c].kind == gl_recorder::GlCallKind::kVertex2d);
    }
    require(calls[9].kind == gl_recorder::GlCallKind::kEnd);
  };

  gl_recorder::clear();
  tesmor_square(x, y, half);
  const std::vector<gl_recorder::GlCall> square = gl_recorder::calls();
  check_sequence(square);

  gl_recorder::clear();
  tesmor_rectangle(x, y, half, halfh, angle);
  check_sequence(gl_recorder::calls());

  // Unturned, with equal half sizes, the rectangle is the square.
  if (std::isfinite(x) && std::isfinite(y) && std::isfinite(half)) {
    gl_recorder::clear();
    tesmor_rectangle(x, y, half, half, 0.0);
    const std::vector<gl_recorder::GlCall>& same = gl_recorder::calls();
    check_sequence(same);
    for (int i = 0; i < 10; ++i) require(same[i].a == square[i].a && same[i].b == square[i].b);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  while (!in.empty()) {
    switch (in.byte() % 5) {
      case 0:
        check_stereo(in);
        break;
      case 1:
        check_sectors(in);
        break;
      case 2:
        check_column_and_row(in);
        break;
      case 3:
        check_quads(in);
        break;
      case 4: {
        const double value = in.real();
        const double places = in.real();
        tesmor_round(value, places);
        break;
      }
    }
  }
  return 0;
}
