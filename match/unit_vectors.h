// SPDX-License-Identifier: MIT
// Unit vectors of many points at once, each bit for bit the one that
// unit_vector_within_turn (separation.h) gives: one loop, compiled for
// AVX-512, AVX2 and the x86-64 baseline and run in the widest the CPU has.
// Every width does the same IEEE operations in the same order, with no
// fused multiply-add, so the values do not depend on the CPU.
#ifndef TESMOR_MATCH_UNIT_VECTORS_H
#define TESMOR_MATCH_UNIT_VECTORS_H

#include <cstddef>

namespace tesmor::match {

// Where the vectors go: x, y, z and the cosine of each latitude (the
// sincos_deg_within_turn cosine that the vector is made of).
struct UnitVectorColumns {
  double* x;
  double* y;
  double* z;
  double* cos_lat;
};

// For longitudes below a turn in size and latitudes in [-90, 90]; n points.
void unit_vectors_within_turn(const double* lon_deg, const double* lat_deg, size_t n,
                              const UnitVectorColumns& out);

// The widths the loop is compiled for, which the tests run one by one.
enum class VectorWidth { baseline, avx2, avx512 };

// Whether this CPU runs the width.
bool cpu_runs(VectorWidth width);

// The loop in the given width, which the CPU must run.
void unit_vectors_within_turn_in(VectorWidth width, const double* lon_deg, const double* lat_deg,
                                 size_t n, const UnitVectorColumns& out);

}  // namespace tesmor::match

#endif  // TESMOR_MATCH_UNIT_VECTORS_H
