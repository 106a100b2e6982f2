// SPDX-License-Identifier: MIT
// The array forms on a path given by the caller, for the tests and the
// verification program, which compare every path in one process.
#ifndef TESMOR_KERNELS_SECT_ARRAYS_ON_H
#define TESMOR_KERNELS_SECT_ARRAYS_ON_H

#include <cstddef>
#include <cstdint>

#include "array_path.h"
#include "sect_run.h"

namespace tesmor::kernels {

// tesmor_getsect_array (args.caps) or tesmor_getraws_array on `path`, which
// the CPU must have (best_array_path() or below).
void sect_arrays_on(ArrayPath path, const double* lon_deg, std::ptrdiff_t lon_stride_bytes,
                    const double* lat_deg, std::ptrdiff_t lat_stride_bytes, int32_t* out,
                    std::ptrdiff_t out_stride_bytes, std::size_t count, const SectArgs& args);

}  // namespace tesmor::kernels

#endif  // TESMOR_KERNELS_SECT_ARRAYS_ON_H
