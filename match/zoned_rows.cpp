// SPDX-License-Identifier: MIT
// Reading, checking and sorting the rows into zones: a radix sort on (zone,
// longitude key) of records that carry their coordinates, so that no pass
// gathers at random. One pass over the input checks it and counts the rows
// of each bucket of the key's top bits; a second scatters the records into
// their buckets (at most 1024 of them, so that the writes stay in cache);
// each bucket is then finished in cache, most in one more counting pass.
#include "zoned_rows.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "unit_vectors.h"

namespace tesmor::match {

namespace {

double load_double(const char* base, std::ptrdiff_t stride, int64_t i) {
  double v;
  std::memcpy(&v, base + stride * static_cast<std::ptrdiff_t>(i), sizeof v);
  return v;
}

// The spacing of b's rows where they are, in degrees: 1 / sqrt of the
// density seen from an average row, counted in cells of one degree by one
// (n (n - 1) per cell, so that rows spread thinly count as spread evenly),
// on about a million of the rows at most (every step-th); rows that are
// not coordinates are left out.
double typical_spacing_deg(const Coordinates& b) {
  constexpr int kLonCells = 360;
  std::vector<uint32_t> count(180 * kLonCells, 0);
  const int64_t step = std::max<int64_t>(1, b.rows >> 20);
  int64_t counted = 0;
  for (int64_t i = 0; i < b.rows; i += step) {
    const double lon = load_double(b.lon, b.lon_stride_bytes, i);
    const double lat = load_double(b.lat, b.lat_stride_bytes, i);
    if (!(lat >= -90.0 && lat <= 90.0) || !std::isfinite(lon)) continue;
    const double turn = std::fmod(lon, 360.0);
    const auto col = std::min(static_cast<int>(turn < 0.0 ? turn + 360.0 : turn), kLonCells - 1);
    const int row = std::min(static_cast<int>(lat + 90.0), 179);
    ++count[static_cast<size_t>(row * kLonCells + col)];
    ++counted;
  }
  double pairs_per_area = 0.0;
  for (int row = 0; row < 180; ++row) {
    const double area_deg2 = std::max(std::cos((row - 89.5) * (std::numbers::pi / 180.0)), 1e-3);
    for (int col = 0; col < kLonCells; ++col) {
      const double n = count[static_cast<size_t>(row * kLonCells + col)];
      pairs_per_area += n * (n - 1.0) / area_deg2;
    }
  }
  // Of every step-th row: the pairs by step^2, the rows by step.
  const double rows =
      static_cast<double>(std::max<int64_t>(counted, 1)) * static_cast<double>(step);
  const double even_deg = std::sqrt(41253.0 / rows);
  if (!(pairs_per_area > 0.0)) return even_deg;
  const double density =
      pairs_per_area * static_cast<double>(step) * static_cast<double>(step) / rows;
  return std::min(even_deg, 1.0 / std::sqrt(density));
}

}  // namespace

ZoneLayout ZoneLayout::of_height(double height_deg) {
  ZoneLayout layout;
  if (!(height_deg < 180.0)) return layout;
  layout.height_deg = height_deg;
  layout.zones_per_deg = 1.0 / height_deg;
  layout.zones = std::max<int64_t>(1, static_cast<int64_t>(std::ceil(180.0 / height_deg)));
  return layout;
}

ZoneLayout ZoneLayout::for_search(const Coordinates& b) {
  const double rows = static_cast<double>(std::max<int64_t>(b.rows, 1));
  const double most_zones = std::clamp(rows / 2.0, 1.0, 1073741824.0);
  return of_height(std::max({typical_spacing_deg(b), 180.0 / most_zones, 1e-6}));
}

namespace {

uint32_t lon_key_of(double turn_deg) {
  const double lon = turn_deg < 0.0 ? turn_deg + 360.0 : turn_deg;
  const double key = lon * kLonKeysPerDeg;
  return key < 4294967295.0 ? static_cast<uint32_t>(key) : 4294967295u;
}

// A row read and checked: false for a bad coordinate (is_lat says which).
bool read_row(const Coordinates& rows, const ZoneLayout& layout, int64_t i, SortedRow& out,
              bool& is_lat) {
  const double lon = load_double(rows.lon, rows.lon_stride_bytes, i);
  const double lat = load_double(rows.lat, rows.lat_stride_bytes, i);
  is_lat = std::isfinite(lon);
  if (!is_lat || !(lat >= -90.0 && lat <= 90.0)) return false;
  // fmod is exact, and gives back a longitude below 360 in size as it is.
  const double turn = std::fabs(lon) < 360.0 ? lon : std::fmod(lon, 360.0);
  const auto zone = static_cast<uint64_t>(layout.zone_of(lat));
  out = {zone << 32 | lon_key_of(turn), turn, lat, i};
  return true;
}

// Stable: records with equal keys keep their order (rows ascending). Sorts
// from[0, n) into to[0, n); the two may be the same.
void insertion_sort(const RowSlot* from, RowSlot* to, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const SortedRow moving = from[i].sorted;
    size_t j = i;
    for (; j > 0 && to[j - 1].sorted.key > moving.key; --j) to[j].sorted = to[j - 1].sorted;
    to[j].sorted = moving;
  }
}

// The same where the records are in order but for short stretches: each
// first takes its place beside the one before it without a branch, and only
// the few that must go further take the loop.
void insertion_sort_nearly_sorted(const RowSlot* from, RowSlot* to, size_t n) {
  if (n == 0) return;
  to[0].sorted = from[0].sorted;
  for (size_t i = 1; i < n; ++i) {
    const SortedRow moving = from[i].sorted;
    const SortedRow last = to[i - 1].sorted;
    const bool lower = moving.key < last.key;
    to[i].sorted = lower ? last : moving;
    to[i - 1].sorted = lower ? moving : last;
    for (size_t j = i - 1; j > 0 && to[j].sorted.key < to[j - 1].sorted.key; --j) {
      std::swap(to[j].sorted, to[j - 1].sorted);
    }
  }
}

constexpr size_t kInsertionRows = 16;
// A bucket's first digit is wide (about one value for every two records, so
// that most buckets take one pass); the digits below it, which only crowded
// stretches need, take 8 bits.
constexpr int kWideDigitBits = 14;
constexpr int kNarrowDigitBits = 8;

// Sorts records whose keys agree at and above bit `high_bit` by the bits
// below it, stably, a digit of at most most_bits bits at a time, counting
// in start (room for 2^most_bits + 1, of a type that holds n); tmp has room
// for n records.
template <typename Count>
void sort_below(RowSlot* r, RowSlot* tmp, size_t n, int high_bit, Count* start, int most_bits) {
  while (n > kInsertionRows && high_bit > 0) {
    const int bits = std::min({most_bits, high_bit, static_cast<int>(std::bit_width(n)) - 1});
    const int shift = high_bit - bits;
    const size_t digits = size_t{1} << bits;
    const uint64_t mask = digits - 1;
    std::fill(start, start + digits + 1, 0);
    for (size_t i = 0; i < n; ++i) ++start[((r[i].sorted.key >> shift) & mask) + 1];
    if (std::find(start + 1, start + digits + 1, static_cast<Count>(n)) != start + digits + 1) {
      high_bit = shift;  // one digit for all: nothing to move at this level
      continue;
    }
    for (size_t d = 1; d <= digits; ++d) start[d] += start[d - 1];
    for (size_t i = 0; i < n; ++i) tmp[start[(r[i].sorted.key >> shift) & mask]++] = r[i];
    // start[d] is now where digit d ends. Digits of few records are sorted
    // back a stretch of them at a time, the others by their next digit.
    size_t begin = 0;
    size_t few_from = 0;  // where the stretch of digits of few records began
    for (size_t d = 0; d < digits; ++d) {
      const size_t end = start[d];
      const size_t count = end - begin;
      if (count > kInsertionRows) {
        insertion_sort_nearly_sorted(tmp + few_from, r + few_from, begin - few_from);
        std::memcpy(static_cast<void*>(r + begin), tmp + begin, count * sizeof(RowSlot));
        std::array<Count, (size_t{1} << kNarrowDigitBits) + 1> narrow;
        sort_below(r + begin, tmp + begin, count, shift, narrow.data(), kNarrowDigitBits);
        few_from = end;
      }
      begin = end;
    }
    insertion_sort_nearly_sorted(tmp + few_from, r + few_from, n - few_from);
    return;
  }
  if (high_bit > 0) insertion_sort(r, r, n);
}

}  // namespace

LayoutOutcome sort_rows(const Coordinates& rows, const ZoneLayout& layout, SortedRows& out) {
  out = SortedRows{};
  const auto n = static_cast<size_t>(rows.rows);
  const int key_bits =
      32 + static_cast<int>(std::bit_width(static_cast<uint64_t>(layout.zones - 1)));
  const int top_bits = std::clamp(static_cast<int>(std::bit_width(n)) - 6, 1, 10);
  const int shift = key_bits - top_bits;

  std::vector<size_t> start((size_t{1} << top_bits) + 1, 0);
  SortedRow row{};
  bool is_lat = false;
  for (size_t i = 0; i < n; ++i) {
    if (!read_row(rows, layout, static_cast<int64_t>(i), row, is_lat)) {
      return {is_lat ? LayoutError::bad_lat : LayoutError::bad_lon, static_cast<int64_t>(i)};
    }
    ++start[(row.key >> shift) + 1];
  }
  for (size_t d = 1; d < start.size(); ++d) start[d] += start[d - 1];

  Buffer<RowSlot> sorted(n);
  std::vector<size_t> next(start.begin(), start.end() - 1);
  for (size_t i = 0; i < n; ++i) {
    const bool read = read_row(rows, layout, static_cast<int64_t>(i), row, is_lat);
    const size_t bucket = row.key >> shift;
    if (!read || next[bucket] == start[bucket + 1]) return {LayoutError::input_changed, -1};
    sorted[next[bucket]++].sorted = row;
  }
  size_t largest = 0;
  for (size_t d = 0; d + 1 < start.size(); ++d)
    largest = std::max(largest, start[d + 1] - start[d]);
  Buffer<RowSlot> tmp(largest);
  // Counts of 32 bits where they hold a bucket (always, but for 2^32 rows
  // in one), which keeps the counts in the nearest cache.
  const auto sort_buckets = [&](auto count) {
    std::vector<decltype(count)> wide((size_t{1} << kWideDigitBits) + 1);
    for (size_t d = 0; d + 1 < start.size(); ++d) {
      sort_below(sorted.data() + start[d], tmp.data(), start[d + 1] - start[d], shift, wide.data(),
                 kWideDigitBits);
    }
  };
  if (largest <= UINT32_MAX) {
    sort_buckets(uint32_t{});
  } else {
    sort_buckets(size_t{});
  }
  out.rows = std::move(sorted);
  return {};
}

ZonedRows search_rows(SortedRows&& sorted, const ZoneLayout& layout) {
  ZonedRows out;
  out.rows = std::move(sorted.rows);
  out.zone_start = Buffer<int64_t>(static_cast<size_t>(layout.zones) + 1);
  const size_t n = out.rows.size();
  int64_t next_zone = 0;
  // A block at a time: its coordinates out, their unit vectors made in
  // vector registers, and the search rows written back over the block.
  constexpr size_t kBlock = 256;
  double lon[kBlock], lat[kBlock], x[kBlock], y[kBlock], z[kBlock], cos_lat[kBlock];
  for (size_t first = 0; first < n; first += kBlock) {
    const size_t m = std::min(kBlock, n - first);
    RowSlot* const block = out.rows.data() + first;
    for (size_t i = 0; i < m; ++i) {
      const SortedRow& r = block[i].sorted;
      while (next_zone <= r.zone())
        out.zone_start[static_cast<size_t>(next_zone++)] = static_cast<int64_t>(first + i);
      lon[i] = r.lon_deg;
      lat[i] = r.lat_deg;
    }
    // Longitudes less whole turns, latitudes within [-90, 90].
    unit_vectors_within_turn(lon, lat, m, {x, y, z, cos_lat});
    for (size_t i = 0; i < m; ++i) {
      const SortedRow r = block[i].sorted;
      block[i].search = {{x[i], y[i], z[i]}, r.lon_key(), static_cast<uint32_t>(r.row)};
    }
  }
  while (next_zone <= layout.zones) {
    out.zone_start[static_cast<size_t>(next_zone++)] = static_cast<int64_t>(n);
  }
  return out;
}

}  // namespace tesmor::match
