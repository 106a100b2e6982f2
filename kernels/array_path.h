// SPDX-License-Identifier: MIT
// Which path the array kernels take: the CPU's best, or the one
// TESMOR_ARRAY_PATH asks for.
#ifndef TESMOR_KERNELS_ARRAY_PATH_H
#define TESMOR_KERNELS_ARRAY_PATH_H

namespace tesmor::kernels {

// Ordered: each path needs the features of those below it.
enum class ArrayPath { scalar = 0, avx2 = 1, avx512 = 2 };

// "scalar", "avx2" or "avx512".
const char* array_path_name(ArrayPath path);

// The best path this CPU (and its operating system) can run.
ArrayPath best_array_path();

// The path for a value of TESMOR_ARRAY_PATH on a CPU whose best path is
// `best`: null or empty gives best; a path name gives that path, or best
// where best lies below it; any other value gives scalar.
ArrayPath array_path_for(const char* requested, ArrayPath best);

// The path of this process: TESMOR_ARRAY_PATH and the CPU, read at the first
// call and kept (a function-local constant, initialised once under the
// language's thread-safe initialisation).
ArrayPath process_array_path();

}  // namespace tesmor::kernels

#endif  // TESMOR_KERNELS_ARRAY_PATH_H
