// SPDX-License-Identifier: MIT
// The module's face towards the host: the open function, the registration
// table, the script bindings and the shared decimal rounding.
//
// Every binding fetches all its arguments, from the highest position down,
// before it computes anything, and holds nothing that needs cleaning up: a
// host whose failed check unwinds without running destructors leaves no
// leak and no half-drawn quad behind.
#include <cmath>

#include "arith.h"
#include "libi.h"
#include "tesmor.h"

namespace {

using tesmor::radians_from_degrees;

int32_t ltesmor_getraws(i_State* state) {
  const int32_t n = iI_checkint(state, 3);
  const double lat_deg = iI_checknum(state, 2);
  const double lon_deg = iI_checknum(state, 1);
  ci_pushnum(state, static_cast<double>(tesmor_getraws(lon_deg, lat_deg, n)));
  return 1;
}

int32_t ltesmor_getsect(i_State* state) {
  const int32_t n = iI_checkint(state, 4);
  const double limit_deg = iI_checknum(state, 3);
  const double lat_deg = iI_checknum(state, 2);
  const double lon_deg = iI_checknum(state, 1);
  ci_pushnum(state, static_cast<double>(tesmor_getsect(lon_deg, lat_deg, limit_deg, n)));
  return 1;
}

int32_t ltesmor_rectangle(i_State* state) {
  const double angle_deg = iI_checknum(state, 5);
  const double halfh = iI_checknum(state, 4);
  const double halfw = iI_checknum(state, 3);
  const double y = iI_checknum(state, 2);
  const double x = iI_checknum(state, 1);
  tesmor_rectangle(x, y, halfw, halfh, angle_deg);
  return 0;
}

int32_t ltesmor_square(i_State* state) {
  const double half = iI_checknum(state, 3);
  const double y = iI_checknum(state, 2);
  const double x = iI_checknum(state, 1);
  tesmor_square(x, y, half);
  return 0;
}

int32_t ltesmor_stereo(i_State* state) {
  const double cy = iI_checknum(state, 7);
  const double cx = iI_checknum(state, 6);
  const double fov_deg = iI_checknum(state, 5);
  const double lat0_deg = iI_checknum(state, 4);
  const double lon0_deg = iI_checknum(state, 3);
  const double lat_deg = iI_checknum(state, 2);
  const double lon_deg = iI_checknum(state, 1);
  double x;
  double y;
  tesmor_stereo(radians_from_degrees(lon_deg), radians_from_degrees(lat_deg),
                radians_from_degrees(lon0_deg), radians_from_degrees(lat0_deg),
                radians_from_degrees(fov_deg), cx, cy, &x, &y);
  ci_pushnum(state, x);
  ci_pushnum(state, y);
  return 2;
}

// Names in ascending order; the functions without a row (getcol, getrow,
// round) are for native callers only.
const iI_Reg tesmorlib[] = {
    {"getraws", ltesmor_getraws}, {"getsect", ltesmor_getsect}, {"rectangle", ltesmor_rectangle},
    {"square", ltesmor_square},   {"stereo", ltesmor_stereo},   {nullptr, nullptr},
};

}  // namespace

extern "C" {

int32_t iopen_libtesmor(i_State* state) {
  iI_register(state, "tesmor", tesmorlib);
  return 1;
}

double tesmor_round(double value, double places) {
  return tesmor::round_with_scale(value, std::pow(10.0, places));
}

}  // extern "C"
