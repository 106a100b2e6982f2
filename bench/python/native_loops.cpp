// SPDX-License-Identifier: MIT
// Plain C loops over the module's native functions, for the ufunc benchmark:
// what a C caller pays for the same arrays, with the same degree conversion
// as the ufunc and the script function. Called once per array through ctypes.
#include <cstddef>
#include <cstdint>

#include "arith.h"
#include "tesmor.h"

using tesmor::radians_from_degrees;

extern "C" {

// The view's three angles are converted again for each point, although they stay the same across
// the array, so every call starts from degrees. cx and cy pass through unconverted. x and y each
// need room for count doubles; a count of 0 touches no array.
__attribute__((visibility("default"))) void loop_stereo(const double* lon, const double* lat,
                                                        double lon0, double lat0, double fov,
                                                        double cx, double cy, std::size_t count,
                                                        double* x, double* y) {
  // Results go straight into the caller's arrays through &x[i] and &y[i], so the loop needs no
  // temporary and allocates nothing.
  for (std::size_t i = 0; i < count; ++i) {
    tesmor_stereo(radians_from_degrees(lon[i]), radians_from_degrees(lat[i]),
                  radians_from_degrees(lon0), radians_from_degrees(lat0), radians_from_degrees(fov),
                  cx, cy, &x[i], &y[i]);
  }
}

// Unlike loop_stereo, this hands lon and lat over exactly as given, with no degree conversion, so
// they must already be in the unit tesmor_getraws takes.
__attribute__((visibility("default"))) void loop_getraws(const double* lon, const double* lat,
                                                         int32_t n, std::size_t count,
                                                         int32_t* out) {
  for (std::size_t i = 0; i < count; ++i) out[i] = tesmor_getraws(lon[i], lat[i], n);
}

// One limit and one n serve the whole array, and limit, like the coordinates, is passed on
// unconverted.
__attribute__((visibility("default"))) void loop_getsect(const double* lon, const double* lat,
                                                         double limit, int32_t n, std::size_t count,
                                                         int32_t* out) {
  for (std::size_t i = 0; i < count; ++i) out[i] = tesmor_getsect(lon[i], lat[i], limit, n);
}

// Each index is read before its slot in out is written, so out may be the same array as index.
__attribute__((visibility("default"))) void loop_getcol(const int32_t* index, int32_t n,
                                                        std::size_t count, int32_t* out) {
  for (std::size_t i = 0; i < count; ++i) out[i] = tesmor_getcol(index[i], n);
}

__attribute__((visibility("default"))) void loop_getrow(const int32_t* index, int32_t n,
                                                        std::size_t count, int32_t* out) {
  for (std::size_t i = 0; i < count; ++i) out[i] = tesmor_getrow(index[i], n);
}

// places is a double shared by all values. As each value is read before its result is stored,
// rounding in place works too.
__attribute__((visibility("default"))) void loop_round(const double* value, double places,
                                                       std::size_t count, double* out) {
  for (std::size_t i = 0; i < count; ++i) out[i] = tesmor_round(value[i], places);
}

}  // extern "C"
