// SPDX-License-Identifier: MIT
// Rows laid out for the search: cut into bands of latitude (zones) and
// sorted by longitude within each, so that the rows near a point sit
// together in memory.
#ifndef TESMOR_MATCH_ZONED_ROWS_H
#define TESMOR_MATCH_ZONED_ROWS_H

#include <cstdint>

#include "buffer.h"
#include "match.h"
#include "separation.h"

namespace tesmor::match {

// Longitude keys: the circle in 2^32 equal steps, wrapping with uint32_t.
inline constexpr double kLonKeysPerDeg = 4294967296.0 / 360.0;
inline constexpr double kDegPerLonKey = 360.0 / 4294967296.0;

// Zones of equal height from the south pole; the last one reaches the north
// pole (it may be taller than the rest). A row's zone is taken with a
// product, and so may be one off next to a border: the search allows for it.
struct ZoneLayout {
  double height_deg = 180.0;
  double zones_per_deg = 1.0 / 180.0;
  int64_t zones = 1;

  static ZoneLayout of_height(double height_deg);

  // Zones about as tall as the spacing of b's rows where they are (read
  // from a coarse count of b), so that a search seldom needs more than its
  // own zone and the two beside it, and no more than one zone for every two
  // rows of b.
  static ZoneLayout for_search(const Coordinates& b);

  int64_t zone_of(double lat_deg) const {
    const auto z = static_cast<int64_t>((lat_deg + 90.0) * zones_per_deg);
    return z < zones ? z : zones - 1;
  }
  double lat_low(int64_t zone) const {
    return zone == 0 ? -90.0 : static_cast<double>(zone) * height_deg - 90.0;
  }
  double lat_high(int64_t zone) const {
    return zone == zones - 1 ? 90.0 : static_cast<double>(zone + 1) * height_deg - 90.0;
  }
};

// A row as sorted: its key (zone << 32 | longitude key), its coordinates
// (the longitude less whole turns, which is exact and gives the same unit
// vector) and its row number.
struct SortedRow {
  uint64_t key;
  double lon_deg;
  double lat_deg;
  int64_t row;

  int64_t zone() const { return static_cast<int64_t>(key >> 32); }
  uint32_t lon_key() const { return static_cast<uint32_t>(key); }
};

// A row of b as searched: its unit vector, longitude key and row number.
struct SearchRow {
  UnitVector unit;
  uint32_t lon_key;
  uint32_t row;
};

// A pair found: rows of a and b and their separation.
struct PairRow {
  int64_t a_row;
  int64_t b_row;
  double sep_deg;
};

// The three share their storage: b's rows are turned into search rows in
// place, and once searched, a's and b's slots hold pairs.
union RowSlot {
  SortedRow sorted;
  SearchRow search;
  PairRow pair;
};

struct SortedRows {
  Buffer<RowSlot> rows;
};

// b's rows for the search, by zone.
struct ZonedRows {
  Buffer<RowSlot> rows;        // .search
  Buffer<int64_t> zone_start;  // zones + 1 entries
};

enum class LayoutError { none, bad_lon, bad_lat, input_changed };

struct LayoutOutcome {
  LayoutError error = LayoutError::none;
  int64_t row = -1;
};

// Checks every row (finite longitude, latitude in [-90, 90]) and sorts the
// rows by zone, then longitude key (rows with equal keys in row order). The
// input is read twice; if it changes in between, input_changed.
LayoutOutcome sort_rows(const Coordinates& rows, const ZoneLayout& layout, SortedRows& out);

// b's sorted rows made into search rows in place (row numbers must fit in
// 32 bits).
ZonedRows search_rows(SortedRows&& sorted, const ZoneLayout& layout);

}  // namespace tesmor::match

#endif  // TESMOR_MATCH_ZONED_ROWS_H
