// SPDX-License-Identifier: MIT
/* libtesmor array forms: tesmor_getraws and tesmor_getsect over whole arrays
 * of points, for C and C++ callers with catalogues (static library
 * tesmor_kernels, CMake target tesmor::kernels).
 *
 * Contract: result i equals tesmor_getraws(lon_deg[i], lat_deg[i], n) or
 * tesmor_getsect(lon_deg[i], lat_deg[i], limit_deg, n) bit for bit, on every
 * input (NaN, infinities, huge longitudes, orders outside the grid included).
 * The vector paths answer only where they provably agree and hand every
 * other element to those functions.
 *
 * Arrays: element i of an array at p with stride s (in bytes, any value:
 * negative, zero, or not a multiple of the element's size) lies at
 * (const char*)p + i * s, and is read and written with unaligned accesses.
 * out must not overlap lon_deg or lat_deg. count 0 touches no memory.
 *
 * Paths: AVX-512, AVX2 or scalar, chosen once per process, at the first
 * call, from the CPU's features; the environment variable TESMOR_ARRAY_PATH
 * (scalar, avx2 or avx512) asks for one. A path the CPU lacks gives the best
 * one it has below it; any other value gives scalar. Every path gives the
 * same results.
 *
 * Threads: reentrant; no state beyond the path chosen once. */
#ifndef TESMOR_ARRAYS_H
#define TESMOR_ARRAYS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* out[i] = tesmor_getraws(lon_deg[i], lat_deg[i], n), for i < count. */
void tesmor_getraws_array(const double* lon_deg, ptrdiff_t lon_stride_bytes, const double* lat_deg,
                          ptrdiff_t lat_stride_bytes, int32_t n, int32_t* out,
                          ptrdiff_t out_stride_bytes, size_t count);

/* out[i] = tesmor_getsect(lon_deg[i], lat_deg[i], limit_deg, n), for
 * i < count. */
void tesmor_getsect_array(const double* lon_deg, ptrdiff_t lon_stride_bytes, const double* lat_deg,
                          ptrdiff_t lat_stride_bytes, double limit_deg, int32_t n, int32_t* out,
                          ptrdiff_t out_stride_bytes, size_t count);

/* The path the array functions take in this process: "avx512", "avx2" or
 * "scalar" (a static string). */
const char* tesmor_array_path(void);

#ifdef __cplusplus
}
#endif

#endif /* TESMOR_ARRAYS_H */
