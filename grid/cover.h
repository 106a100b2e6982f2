// SPDX-License-Identifier: MIT
// A cover under construction: the caps it holds and, band by band, runs of
// columns. Sector numbers are 2n * band + column, so runs kept in band order
// and, within a band, in column order give the numbers sorted.
#ifndef TESMOR_GRID_COVER_H
#define TESMOR_GRID_COVER_H

#include <cstdint>
#include <vector>

#include "grid_lines.h"

namespace tesmor::grid {

// Margins by which every region is widened before its edges are looked up
// with the module, so that rounding in our own geometry never loses a
// sector; both are far below the tightness bound, 1e-9 degrees.
inline constexpr double kLatMarginDeg = 1e-11;
inline constexpr double kLonMarginDeg = 1e-11;

struct ColumnRun {
  int32_t band;
  int32_t first;  // columns, 1 to 2n, first <= last
  int32_t last;
};

// The columns of a stretch of longitudes: one run, or two across
// longitude 0 (second.first > second.last: none).
struct ColumnSpan {
  ColumnRun first;
  ColumnRun second;
};

// Columns of the longitudes start_deg (in [0, 360)) east to start_deg +
// width_deg (>= 0; 360 or more the whole circle), exactly as the module
// places every longitude between them: where 180/n is not exact in doubles
// the module puts a column's boundary multiple into the next column and a
// few longitudes after it back into the column before, so the first and
// last columns are taken over a few doubles at each end.
ColumnSpan columns_of_lons(double start_deg, double width_deg, int32_t n);

// The same for the longitudes from start_deg east to end_deg, both in
// [0, 360) and taken as they are (across longitude 0 where end_deg is less
// than start_deg): the end as given, not a start plus a width, which can
// round to the double before a column's first longitude.
ColumnSpan columns_between(double start_deg, double end_deg, int32_t n);

class Cover {
 public:
  explicit Cover(const Grid& grid) : grid_(grid) {}

  void add_north_cap() { north_ = true; }
  void add_south_cap() { south_ = true; }
  void add_band(int32_t band) { add_columns(band, 1, grid_.columns()); }
  void add_columns(int32_t band, int32_t first, int32_t last);
  // Longitudes lo_deg to hi_deg (real degrees, hi_deg >= lo_deg, any range),
  // modulo 360, widened by the longitude margin.
  void add_lons(int32_t band, double lo_deg, double hi_deg);
  void add_span(int32_t band, const struct ColumnSpan& span);

  // Sorts and merges each band's runs; call once, before counting.
  void finish();
  int64_t count() const;
  // Writes the first min(count(), capacity) numbers to out.
  void write(int32_t* out, int64_t capacity) const;

  const std::vector<ColumnRun>& runs() const { return runs_; }

 private:
  Grid grid_;
  bool north_ = false;
  bool south_ = false;
  std::vector<ColumnRun> runs_;
};

// The bands and caps that a latitude range [lo_deg, hi_deg] (already
// widened, within [-90, 90]) meets on the grid: caps added to the cover,
// bands returned as [first, last] (first > last: none), and the latitude
// range clipped to the grid part in grid_lo_deg, grid_hi_deg.
struct BandRange {
  int32_t first;
  int32_t last;
  double grid_lo_deg;
  double grid_hi_deg;
};
BandRange add_latitudes(Cover& cover, const Grid& grid, double lo_deg, double hi_deg);

}  // namespace tesmor::grid

#endif  // TESMOR_GRID_COVER_H
