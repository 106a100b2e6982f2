// SPDX-License-Identifier: MIT
// The array forms' C interface: strides, the choice of path, and the
// contiguous runs each path works on.
#include <cstdint>
#include <cstring>

#include "array_path.h"
#include "sect_arrays_on.h"
#include "sect_run.h"
#include "tesmor_arrays.h"

namespace tesmor::kernels {

namespace {

// Points per buffered block of strided arrays: 8 KiB of each input on the
// stack, a multiple of every path's lane count.
constexpr std::size_t kBlock = 1024;

// True only where p can be indexed as an ordinary T array. For double that means a stride of 8 at
// an address divisible by 8; a stride of 16, 0 or -8, or an address ending in 4, sends the call
// through the block copy instead.
template <typename T>
bool is_contiguous(const T* p, std::ptrdiff_t stride_bytes) {
  return stride_bytes == static_cast<std::ptrdiff_t>(sizeof(T)) &&
         reinterpret_cast<std::uintptr_t>(p) % alignof(T) == 0;
}

// Drops the count of handed-over points that each run returns. Builds for other architectures
// ignore path and take the scalar loop.
void run_on(ArrayPath path, const double* lon_deg, const double* lat_deg, int32_t* out,
            std::size_t count, const SectArgs& args) {
#if defined(__x86_64__)
  if (path == ArrayPath::avx512) {
    sect_run_avx512(lon_deg, lat_deg, out, count, args);
    return;
  }
  if (path == ArrayPath::avx2) {
    sect_run_avx2(lon_deg, lat_deg, out, count, args);
    return;
  }
#else
  (void)path;
#endif
  sect_run_scalar(lon_deg, lat_deg, out, count, args);
}

}  // namespace

// Returns count because the module computes every point here. The vector runs add that to their
// own tally when they pass their tail on, and a tail of zero points adds nothing.
std::size_t sect_run_scalar(const double* lon_deg, const double* lat_deg, int32_t* out,
                            std::size_t count, const SectArgs& args) {
  for (std::size_t i = 0; i < count; ++i) out[i] = sect_one(lon_deg[i], lat_deg[i], args);
  return count;
}

void sect_arrays_on(ArrayPath path, const double* lon_deg, std::ptrdiff_t lon_stride_bytes,
                    const double* lat_deg, std::ptrdiff_t lat_stride_bytes, int32_t* out,
                    std::ptrdiff_t out_stride_bytes, std::size_t count, const SectArgs& args) {
  if (is_contiguous(lon_deg, lon_stride_bytes) && is_contiguous(lat_deg, lat_stride_bytes) &&
      is_contiguous(out, out_stride_bytes)) {
    return run_on(path, lon_deg, lat_deg, out, count, args);
  }
  // Other layouts: gathered into contiguous blocks, computed, scattered.
  const char* lon = reinterpret_cast<const char*>(lon_deg);
  const char* lat = reinterpret_cast<const char*>(lat_deg);
  char* dst = reinterpret_cast<char*>(out);
  double lons[kBlock];
  double lats[kBlock];
  int32_t sectors[kBlock];
  for (std::size_t start = 0; start < count; start += kBlock) {
    // 2500 points make blocks of 1024, 1024 and 452. Only the last can be short, so only it can
    // leave a vector run a tail.
    const std::size_t size = count - start < kBlock ? count - start : kBlock;
    for (std::size_t k = 0; k < size; ++k) {
      // Copied bytewise because the caller's address may not be aligned for double, where a direct
      // load would be undefined.
      std::memcpy(&lons[k], lon, sizeof(double));
      std::memcpy(&lats[k], lat, sizeof(double));
      // The cursors run on from block to block and are never recomputed from start. Strides count
      // bytes and are signed: a negative one walks backwards, and zero repeats one input for every
      // point.
      lon += lon_stride_bytes;
      lat += lat_stride_bytes;
    }
    run_on(path, lons, lats, sectors, size, args);
    for (std::size_t k = 0; k < size; ++k) {
      std::memcpy(dst, &sectors[k], sizeof(int32_t));
      dst += out_stride_bytes;
    }
  }
}

}  // namespace tesmor::kernels

using tesmor::kernels::process_array_path;
using tesmor::kernels::SectArgs;

extern "C" {

void tesmor_getraws_array(const double* lon_deg, ptrdiff_t lon_stride_bytes, const double* lat_deg,
                          ptrdiff_t lat_stride_bytes, int32_t n, int32_t* out,
                          ptrdiff_t out_stride_bytes, size_t count) {
  // With caps false the limit of 0.0 has no effect on the result.
  tesmor::kernels::sect_arrays_on(process_array_path(), lon_deg, lon_stride_bytes, lat_deg,
                                  lat_stride_bytes, out, out_stride_bytes, count,
                                  SectArgs{0.0, n, false});
}

void tesmor_getsect_array(const double* lon_deg, ptrdiff_t lon_stride_bytes, const double* lat_deg,
                          ptrdiff_t lat_stride_bytes, double limit_deg, int32_t n, int32_t* out,
                          ptrdiff_t out_stride_bytes, size_t count) {
  // A limit above 90, or NaN, makes the vector runs keep their latitude test.
  tesmor::kernels::sect_arrays_on(process_array_path(), lon_deg, lon_stride_bytes, lat_deg,
                                  lat_stride_bytes, out, out_stride_bytes, count,
                                  SectArgs{limit_deg, n, true});
}

// Returns a string literal, which the caller must not free. Calling this first already fixes the
// path for the process.
const char* tesmor_array_path(void) {
  return tesmor::kernels::array_path_name(process_array_path());
}

}  // extern "C"
