// SPDX-License-Identifier: MIT
// The cross-matcher: for each row of a, its k nearest rows of b within a
// radius, or every row of b within it.
//
//   a, b         longitudes (any finite degrees) and latitudes (degrees in
//                [-90, 90]), read through byte strides (any sign, 0 too)
//   radius_deg   0 to 180; a pair is within it when separation_deg (the
//                rule of separation.h) is <= radius_deg, so 0 keeps pairs at
//                the same point only
//   k            1 or more (more than b's rows keeps them all), or kAll for
//                every pair within the radius
//   result       pairs ordered by a's row, then separation, then b's row:
//                of rows of b at equal separation the lower rows come first,
//                and the lower rows are kept where k cuts between them
//
// One thread. Memory grows with the rows and the pairs found, never with
// k * rows of a. Throws std::bad_alloc when memory runs out.
#ifndef TESMOR_MATCH_MATCH_H
#define TESMOR_MATCH_MATCH_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "buffer.h"

namespace tesmor::match {

struct Coordinates {
  const char* lon = nullptr;
  std::ptrdiff_t lon_stride_bytes = 0;
  const char* lat = nullptr;
  std::ptrdiff_t lat_stride_bytes = 0;
  int64_t rows = 0;
};

inline constexpr int64_t kAll = 0;

// The pairs in one block of memory: a_index (int64), then b_index (int64),
// then separation_deg (double), `pairs` entries each.
struct Matches {
  Buffer<std::byte> block;
  size_t pairs = 0;

  // Where column 0 (a_index), 1 (b_index) or 2 (separation_deg) starts.
  const std::byte* column(int c) const { return block.data() + static_cast<size_t>(c) * pairs * 8; }
  int64_t a_index(size_t i) const { return load<int64_t>(0, i); }
  int64_t b_index(size_t i) const { return load<int64_t>(1, i); }
  double separation_deg(size_t i) const { return load<double>(2, i); }

 private:
  template <typename T>
  T load(int c, size_t i) const {
    T v;
    std::memcpy(&v, column(c) + i * sizeof(T), sizeof v);
    return v;
  }
};

enum class Status {
  ok,
  bad_a_lon,  // a longitude is NaN or infinite (row in bad_row)
  bad_a_lat,  // a latitude is NaN or outside [-90, 90] (row in bad_row)
  bad_b_lon,
  bad_b_lat,
  bad_radius,     // radius_deg is NaN or outside [0, 180]
  bad_k,          // k is negative
  bad_rows,       // a count of rows is negative
  too_many_b,     // b has 2^32 rows or more
  input_changed,  // the coordinates changed while they were read
};

struct Outcome {
  Status status = Status::ok;
  int64_t bad_row = -1;
};

Outcome match(const Coordinates& a, const Coordinates& b, double radius_deg, int64_t k,
              Matches& out);

}  // namespace tesmor::match

#endif  // TESMOR_MATCH_MATCH_H
