// SPDX-License-Identifier: MIT
#include "cover.h"

#include <algorithm>
#include <cmath>

namespace tesmor::grid {

// Only the latest run is tried for merging: 6 to 7 after 3 to 5 in the same band gives 3 to 7.
// Overlaps with earlier runs wait for finish().
void Cover::add_columns(int32_t band, int32_t first, int32_t last) {
  if (first > last) return;
  if (!runs_.empty()) {
    ColumnRun& back = runs_.back();
    if (back.band == band && first <= back.last + 1 && last >= back.first - 1) {
      back.first = std::min(back.first, first);
      back.last = std::max(back.last, last);
      return;
    }
  }
  runs_.push_back({band, first, last});
}

namespace {

constexpr int kEdgeSteps = 8;

// Whether a longitude lies within a few ulps of a column boundary, where the
// module's columns may step back and forth; elsewhere one lookup is exact.
bool near_boundary(double lon_deg, int32_t n) {
  // Position in column widths of 180/n degrees, so boundaries fall on whole numbers: with n = 4,
  // longitude 90 gives 2.
  const double q = lon_deg * n / 180.0;
  return std::fabs(q - std::round(q)) <= 1e-12 * (q + 1.0);
}

// Lowest column found at lon_deg or, near a boundary, at the next few doubles east of it, since
// one of those may step back a column.
int32_t first_column_from(double lon_deg, int32_t n) {
  int32_t c = column_of(lon_deg, n);
  if (!near_boundary(lon_deg, n)) return c;
  double x = lon_deg;
  for (int i = 0; i < kEdgeSteps && x < 360.0; ++i) {
    x = std::nextafter(x, INFINITY);
    if (x < 360.0) c = std::min(c, column_of(x, n));
  }
  return c;
}

// Mirror of first_column_from: looks west and keeps the highest column, as a double before the end
// may already be in a later column.
int32_t last_column_to(double lon_deg, int32_t n) {
  int32_t c = column_of(lon_deg, n);
  if (!near_boundary(lon_deg, n)) return c;
  double x = lon_deg;
  for (int i = 0; i < kEdgeSteps && x > 0.0; ++i) {
    x = std::nextafter(x, -INFINITY);
    c = std::max(c, column_of(x, n));
  }
  return c;
}

}  // namespace

ColumnSpan columns_of_lons(double start_deg, double width_deg, int32_t n) {
  const int32_t m = 2 * n;
  // Starts as the whole circle with an empty second run. The band 0 is a placeholder; add_span
  // supplies the real one.
  ColumnSpan span{{0, 1, m}, {0, 1, 0}};
  if (!(width_deg < 360.0)) return span;
  const double end = start_deg + width_deg;
  if (end < 360.0) {
    span.first = {0, first_column_from(start_deg, n), last_column_to(end, n)};
  } else {
    span.first = {0, first_column_from(start_deg, n), m};
    // With n = 4, start 350 and width 20 end at 370: column 8 to 8, then 1 to 1. The min keeps a
    // rounded sum from carrying the end past the start.
    span.second = {0, 1, last_column_to(std::min(end - 360.0, start_deg), n)};
  }
  if (span.first.first > span.first.last) std::swap(span.first.first, span.first.last);
  return span;
}

ColumnSpan columns_between(double start_deg, double end_deg, int32_t n) {
  const int32_t m = 2 * n;
  ColumnSpan span{{0, first_column_from(start_deg, n), m}, {0, 1, 0}};
  if (end_deg >= start_deg) {
    span.first.last = last_column_to(end_deg, n);
  } else {
    span.second.last = last_column_to(end_deg, n);
  }
  if (span.first.first > span.first.last) std::swap(span.first.first, span.first.last);
  return span;
}

void Cover::add_span(int32_t band, const ColumnSpan& span) {
  add_columns(band, span.first.first, span.first.last);
  add_columns(band, span.second.first, span.second.last);
}

void Cover::add_lons(int32_t band, double lo_deg, double hi_deg) {
  lo_deg -= kLonMarginDeg;
  hi_deg += kLonMarginDeg;
  // The width is taken before the start is reduced, so -10 to 10 stays about 20 wide from about
  // 350.
  add_span(band, columns_of_lons(reduce_lon_deg(lo_deg), hi_deg - lo_deg, grid_.n));
}

void Cover::finish() {
  std::sort(runs_.begin(), runs_.end(), [](const ColumnRun& a, const ColumnRun& b) {
    return a.band != b.band ? a.band < b.band : a.first < b.first;
  });
  std::vector<ColumnRun> merged;
  merged.reserve(runs_.size());
  for (const ColumnRun& run : runs_) {
    if (!merged.empty() && merged.back().band == run.band && run.first <= merged.back().last + 1) {
      // The max matters when a run lies inside the one before: 1 to 8 followed by 2 to 3 must stay
      // 1 to 8.
      merged.back().last = std::max(merged.back().last, run.last);
    } else {
      merged.push_back(run);
    }
  }
  runs_.swap(merged);
}

// Counts overlapping runs twice unless finish() has merged them.
int64_t Cover::count() const {
  int64_t total = (north_ ? 1 : 0) + (south_ ? 1 : 0);
  for (const ColumnRun& run : runs_) total += run.last - run.first + 1;
  return total;
}

void Cover::write(int32_t* out, int64_t capacity) const {
  int64_t k = 0;
  auto put = [&](int32_t value) {
    if (k < capacity) out[k] = value;
    ++k;
  };
  // North cap 0, then the runs, then the south cap's 4n^2 + 1 keeps the output ascending once
  // finish() has sorted the runs.
  if (north_) put(0);
  for (const ColumnRun& run : runs_) {
    if (k >= capacity) return;
    for (int32_t c = run.first; c <= run.last && k < capacity; ++c) put(grid_.number(run.band, c));
  }
  if (south_) put(grid_.south_cap());
}

BandRange add_latitudes(Cover& cover, const Grid& grid, double lo_deg, double hi_deg) {
  BandRange range{1, 0, lo_deg, hi_deg};
  if (grid.has_caps()) {
    const double limit = grid.limit_deg;
    // tesmor_getsect: north cap above the limit, south cap below -limit
    // among the rest; the limits themselves are grid.
    if (hi_deg > limit) cover.add_north_cap();
    // The second test matters for a negative limit, where latitudes between limit and -limit
    // belong to the north cap alone.
    if (lo_deg < -limit && lo_deg <= limit) cover.add_south_cap();
    range.grid_lo_deg = std::max(lo_deg, -limit);
    range.grid_hi_deg = std::min(hi_deg, limit);
    // Returns the initial 1 to 0, an empty band range, when the latitudes miss the grid part.
    if (range.grid_lo_deg > range.grid_hi_deg) return range;
  }
  // Bands count from the north, so the highest latitude gives the first band.
  range.first = band_of(range.grid_hi_deg, grid.n);
  range.last = band_of(range.grid_lo_deg, grid.n);
  return range;
}

}  // namespace tesmor::grid
