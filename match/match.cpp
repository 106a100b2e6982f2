// SPDX-License-Identifier: MIT
// The search. Both sides are laid out in zones (zoned_rows.h) and a is
// walked in that order, so that consecutive rows of a look at neighbouring
// rows of b. For each row of a the zones are searched nearest first (its own,
// then the next ones by their latitude gap) and each zone outward from the
// row's longitude, nearer side first. Once k rows are held, the k-th
// separation bounds the rest of the search. The nearest row (k = 1) within
// a radius no taller than a zone, where a row of a seldom has more than one
// or two rows of b near it, is looked for first in the radius's whole
// longitude windows instead, with no bound that moves.
//
// Every cut is conservative: a zone, a stretch of longitude or a row is left
// out only where the true angle to all it holds exceeds the bound by a margin
// far larger than the separation rule's rounding (kMarginRel, kMarginDeg), and
// whatever is kept is decided by the rule's own value, so that the pairs are
// exactly those that the rule and the tie order define.
#include "match.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "match_in_zones.h"
#include "separation.h"
#include "unit_vectors.h"
#include "zoned_rows.h"

namespace tesmor::match {
namespace {

constexpr double kMarginRel = 1e-9;
constexpr double kMarginDeg = 1e-10;
constexpr double kRadPerDeg = 0x1.1df46a2529d39p-6;
constexpr double kDegPerRad = 0x1.ca5dc1a63c1f8p+5;
constexpr uint32_t kAllLonKeys = 0xFFFFFFFFu;

struct Candidate {
  double sep_deg;
  int64_t b_row;
};

// The tie order: smaller separation first, then the lower row of b.
bool before(const Candidate& p, const Candidate& q) {
  return p.sep_deg < q.sep_deg || (p.sep_deg == q.sep_deg && p.b_row < q.b_row);
}

// What a separation bound allows, with the margin: the latitude gap, the
// squared chord between unit vectors and (per row of a) the longitude window.
struct Reach {
  double limit_deg = 0.0;
  double chord2_max = 0.0;
  double sin_limit = 0.0;  // an upper bound on sin(limit), or 2 past 90 degrees
  uint32_t lon_keys = kAllLonKeys;
};

double limit_rad(double limit_deg) { return limit_deg * kRadPerDeg * (1.0 + 1e-15); }

// The squared chord beyond which the rule's separation exceeds bound_deg.
double chord2_within(double bound_deg) {
  const double limit_deg = bound_deg * (1.0 + kMarginRel) + kMarginDeg;
  if (limit_deg >= 180.0) return std::numeric_limits<double>::infinity();
  const double rad = limit_rad(limit_deg);
  // chord = 2 sin(x / 2) <= x: the cheap bound for small angles.
  const double chord = rad < 0.1 ? rad : 2.0 * std::sin(rad / 2.0) * (1.0 + 1e-12);
  return (chord + 1e-15) * (chord + 1e-15) * (1.0 + 1e-12);
}

Reach reach_of(double bound_deg) {
  Reach reach;
  reach.limit_deg = bound_deg * (1.0 + kMarginRel) + kMarginDeg;
  reach.chord2_max = chord2_within(bound_deg);
  const double rad = limit_rad(reach.limit_deg);
  if (reach.limit_deg >= 180.0) {
    reach.sin_limit = 2.0;
    return reach;
  }
  reach.sin_limit =
      reach.limit_deg >= 90.0 ? 2.0 : (rad < 0.1 ? rad : std::sin(rad) * (1.0 + 1e-12)) + 1e-300;
  return reach;
}

// The longitude window for a row whose cosine of latitude is at least
// 1 / inv_cos_lat (infinity at a pole): beyond delta_lon, where cos_lat *
// sin(delta_lon) = sin(limit), every point is further than limit (its
// distance to that meridian is).
uint32_t lon_keys_within(const Reach& reach, double inv_cos_lat) {
  const double t = reach.sin_limit * inv_cos_lat;
  if (!(t < 1.0)) return kAllLonKeys;
  // asin t <= t / sqrt(1 - t^2) <= t (1 + t^2) for t up to 1/2.
  const double rad = t < 0.5 ? t * (1.0 + t * t) : std::asin(t) * (1.0 + 1e-12) + 1e-15;
  const double deg = rad * kDegPerRad * (1.0 + 1e-12) + 2.0 * kDegPerLonKey + kMarginDeg;
  if (deg >= 180.0) return kAllLonKeys;
  return static_cast<uint32_t>(deg * kLonKeysPerDeg) + 3;
}

double chord2(const UnitVector& a, const UnitVector& b) {
  const double dx = a.x - b.x;
  const double dy = a.y - b.y;
  const double dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz;
}

// The first row of [begin, end) whose key is not below `key`, galloping on
// from `from` (keys never decrease along a's zone).
int64_t lower_bound_from(const RowSlot* rows, int64_t from, int64_t end, uint32_t key) {
  // Most steps are short: the next 8 rows counted without a branch, then
  // by leaps.
  if (from + 8 <= end) {
    int64_t below_key = 0;
    for (int j = 0; j < 8; ++j) below_key += rows[from + j].search.lon_key < key ? 1 : 0;
    if (below_key < 8) return from + below_key;
    from += 8;
  } else {
    for (; from < end; ++from) {
      if (rows[from].search.lon_key >= key) return from;
    }
    return end;
  }
  int64_t below = from - 1;  // rows[below] is below key
  int64_t step = 1;
  while (below + step < end && rows[below + step].search.lon_key < key) {
    below += step;
    step *= 2;
  }
  int64_t hi = std::min(below + step, end);  // rows[hi] is not below key, or hi == end
  while (hi - below > 1) {
    const int64_t mid = below + (hi - below) / 2;
    (rows[mid].search.lon_key < key ? below : hi) = mid;
  }
  return hi;
}

// Where the last row of a stopped in each zone of b near its own, kept
// while a's rows go east through one zone (their keys never decrease), so
// that the next row starts there. Zones further off start at their first
// row.
class Cursors {
 public:
  static constexpr int64_t kReach = 4;

  Cursors(const ZonedRows& b, int64_t zones) : b_(b), zones_(zones) {}

  void enter(int64_t zone) {
    zone_ = zone;
    for (int64_t d = -kReach; d <= kReach; ++d) {
      const int64_t z = std::clamp<int64_t>(zone + d, 0, zones_ - 1);
      near_[static_cast<size_t>(d + kReach)] = b_.zone_start[static_cast<size_t>(z)];
    }
  }

  // The cursor for the zone `offset` zones from the current one.
  int64_t& at(int64_t offset) {
    if (offset >= -kReach && offset <= kReach) return near_[static_cast<size_t>(offset + kReach)];
    far_ = b_.zone_start[static_cast<size_t>(zone_ + offset)];
    return far_;
  }

 private:
  const ZonedRows& b_;
  const int64_t zones_;
  int64_t zone_ = 0;
  int64_t near_[2 * kReach + 1] = {};
  int64_t far_ = 0;
};

// A row of a as searched: its unit vector, an upper bound on 1 / its
// cosine of latitude (infinity at a pole), its latitude, longitude key and
// zone.
struct SearchPoint {
  UnitVector unit;
  double inv_cos_lat;
  double lat_deg;
  uint32_t lon_key;
  int64_t zone;
};

// An upper bound on 1 / cos(lat), from the cosine as computed (within a few
// units of 2^-53 of the true one).
double inv_cos_lat_of(double cos_lat) {
  const double low = cos_lat - 1e-15;
  return low > 0.0 ? (1.0 + 1e-15) / low : HUGE_VAL;
}

class RowSearch {
 public:
  // The most rows of b that a window scan looks at before it leaves the
  // row to the nearest-first search.
  static constexpr int64_t kMostWindowRows = 48;

  RowSearch(const ZonedRows& b, const ZoneLayout& layout, double radius_deg, int64_t k)
      : b_(b),
        layout_(layout),
        radius_deg_(radius_deg),
        k_(k),
        radius_reach_(reach_of(radius_deg)),
        windows_(k == 1 && radius_deg <= layout.height_deg) {}

  // The matches of one row of a into best (in the tie order).
  void run(const SearchPoint& a, Cursors& cursors, std::vector<Candidate>& best) {
    best.clear();
    if (windows_ && nearest_in_windows(a, cursors, best)) return;
    nearest_first(a, cursors, best);
  }

 private:
  // k = 1 and a radius within a zone's height, where a search seldom finds
  // more than a row or two: every row of b within the radius's longitude
  // window in every zone that the radius reaches, its chord compared with
  // the radius's, in any order (so that no step waits on the one before),
  // and of those within it the nearest by the rule. False, with nothing
  // found, where that would look at more than kMostWindowRows rows.
  bool nearest_in_windows(const SearchPoint& a, Cursors& cursors, std::vector<Candidate>& best) {
    const RowSlot* rows = b_.rows.data();
    const Reach& reach = radius_reach_;
    const uint32_t lon_keys = lon_keys_within(reach, a.inv_cos_lat);
    int64_t budget = kMostWindowRows;
    near_.clear();
    const auto visit = [&](int64_t i) {
      const double c2 = chord2(a.unit, rows[i].search.unit);
      if (c2 <= reach.chord2_max) near_.push_back({c2, i});
    };
    if (!scan_window(a.zone, cursors.at(0), a.lon_key, lon_keys, budget, visit)) return false;
    for (int64_t up = a.zone + 1;
         up < layout_.zones && layout_.lat_low(up) - a.lat_deg <= reach.limit_deg; ++up) {
      if (!scan_window(up, cursors.at(up - a.zone), a.lon_key, lon_keys, budget, visit)) {
        return false;
      }
    }
    for (int64_t down = a.zone - 1;
         down >= 0 && a.lat_deg - layout_.lat_high(down) <= reach.limit_deg; --down) {
      if (!scan_window(down, cursors.at(down - a.zone), a.lon_key, lon_keys, budget, visit)) {
        return false;
      }
    }
    if (near_.empty()) return true;
    // The separation of the row with the shortest chord, then of those
    // whose chord could still give one as short or shorter.
    size_t shortest = 0;
    for (size_t j = 1; j < near_.size(); ++j) {
      if (near_[j].chord2 < near_[shortest].chord2) shortest = j;
    }
    const auto candidate = [&](size_t j) {
      const SearchRow& r = rows[near_[j].index].search;
      return Candidate{separation_deg(a.unit, r.unit), r.row};
    };
    Candidate nearest = candidate(shortest);
    if (near_.size() > 1) {
      const double chord2_max = chord2_within(nearest.sep_deg);
      for (size_t j = 0; j < near_.size(); ++j) {
        if (j == shortest || near_[j].chord2 > chord2_max) continue;
        const Candidate c = candidate(j);
        if (before(c, nearest)) nearest = c;
      }
    }
    if (nearest.sep_deg <= radius_deg_) best.push_back(nearest);
    return true;
  }

  // The zone's rows within lon_keys of the point's longitude key (either
  // way round the circle), each once, east of it then west, while budget
  // lasts: false once it runs out.
  template <typename Visit>
  bool scan_window(int64_t zone, int64_t& cursor, uint32_t a_key, uint32_t lon_keys,
                   int64_t& budget, const Visit& visit) {
    const int64_t begin = b_.zone_start[static_cast<size_t>(zone)];
    const int64_t end = b_.zone_start[static_cast<size_t>(zone) + 1];
    const int64_t n = end - begin;
    if (n == 0) return true;
    const RowSlot* rows = b_.rows.data();
    cursor = lower_bound_from(rows, std::max(cursor, begin), end, a_key);
    int64_t seen = 0;
    // East distances grow from the cursor round to the row before it, and
    // west ones from the row before it round to the cursor.
    for (int64_t i = cursor == end ? begin : cursor;
         seen < n && static_cast<uint32_t>(rows[i].search.lon_key - a_key) <= lon_keys; ++seen) {
      if (--budget < 0) return false;
      visit(i);
      i = i + 1 == end ? begin : i + 1;
    }
    for (int64_t i = cursor == begin ? end - 1 : cursor - 1;
         seen < n && static_cast<uint32_t>(a_key - rows[i].search.lon_key) <= lon_keys; ++seen) {
      if (--budget < 0) return false;
      visit(i);
      i = i == begin ? end - 1 : i - 1;
    }
    return true;
  }

  void nearest_first(const SearchPoint& a, Cursors& cursors, std::vector<Candidate>& best) {
    a_ = a.unit;
    a_key_ = a.lon_key;
    inv_cos_lat_ = a.inv_cos_lat;
    reach_ = radius_reach_;
    reach_.lon_keys = lon_keys_within(reach_, inv_cos_lat_);
    best_ = &best;

    scan_zone(a.zone, cursors.at(0));
    int64_t up = a.zone + 1;
    int64_t down = a.zone - 1;
    for (;;) {
      const double gap_up = up < layout_.zones ? layout_.lat_low(up) - a.lat_deg : HUGE_VAL;
      const double gap_down = down >= 0 ? a.lat_deg - layout_.lat_high(down) : HUGE_VAL;
      if (std::min(gap_up, gap_down) > reach_.limit_deg) break;
      if (gap_up <= gap_down) {
        scan_zone(up, cursors.at(up - a.zone));
        ++up;
      } else {
        scan_zone(down, cursors.at(down - a.zone));
        --down;
      }
    }
    if (k_ == kAll) {
      std::sort(best.begin(), best.end(), before);
    } else {
      std::sort_heap(best.begin(), best.end(), before);
    }
  }

  // The zone's rows outward from the row's longitude, nearer side first,
  // each at most once, while within the longitude window.
  void scan_zone(int64_t zone, int64_t& cursor) {
    const int64_t begin = b_.zone_start[static_cast<size_t>(zone)];
    const int64_t end = b_.zone_start[static_cast<size_t>(zone) + 1];
    const int64_t n = end - begin;
    if (n == 0) return;
    const RowSlot* rows = b_.rows.data();
    cursor = lower_bound_from(rows, std::max(cursor, begin), end, a_key_);
    int64_t right = cursor == end ? begin : cursor;
    int64_t left = cursor == begin ? end - 1 : cursor - 1;
    for (int64_t visited = 0; visited < n; ++visited) {
      // The side chosen by values, not by a branch, which would guess
      // wrong half the time.
      const uint32_t east = rows[right].search.lon_key - a_key_;
      const uint32_t west = a_key_ - rows[left].search.lon_key;
      const bool go_east = east <= west;
      if ((go_east ? east : west) > reach_.lon_keys) return;
      const int64_t i = go_east ? right : left;
      const int64_t next_right = right + 1 == end ? begin : right + 1;
      const int64_t next_left = left == begin ? end - 1 : left - 1;
      right = go_east ? next_right : right;
      left = go_east ? left : next_left;
      consider(rows[i].search);
    }
  }

  void consider(const SearchRow& b) {
    if (chord2(a_, b.unit) > reach_.chord2_max) return;
    const Candidate c{separation_deg(a_, b.unit), b.row};
    std::vector<Candidate>& best = *best_;
    if (static_cast<int64_t>(best.size()) < k_ || k_ == kAll) {
      if (!(c.sep_deg <= radius_deg_)) return;
      best.push_back(c);
      if (k_ == kAll) return;
      std::push_heap(best.begin(), best.end(), before);
      if (static_cast<int64_t>(best.size()) < k_) return;
    } else if (k_ == 1) {
      // The one row held is the heap.
      if (!before(c, best.front())) return;
      best.front() = c;
    } else {
      if (!before(c, best.front())) return;
      std::pop_heap(best.begin(), best.end(), before);
      best.back() = c;
      std::push_heap(best.begin(), best.end(), before);
    }
    // k rows held: the k-th separation bounds the rest: the chord, the
    // longitude window and the zones follow every new bound (a window left
    // wider than it costs more, in rows looked at, than making it anew).
    reach_ = reach_of(best.front().sep_deg);
    reach_.lon_keys = lon_keys_within(reach_, inv_cos_lat_);
  }

  // A row of b within a window scan's chord.
  struct Near {
    double chord2;
    int64_t index;
  };

  const ZonedRows& b_;
  const ZoneLayout& layout_;
  const double radius_deg_;
  const int64_t k_;
  const Reach radius_reach_;
  const bool windows_;  // k = 1 searched by nearest_in_windows first
  std::vector<Near> near_;
  Reach reach_;
  UnitVector a_{};
  uint32_t a_key_ = 0;
  double inv_cos_lat_ = 0.0;
  std::vector<Candidate>* best_ = nullptr;
};

Outcome layout_failure(bool is_a, LayoutOutcome o) {
  switch (o.error) {
    case LayoutError::bad_lon:
      return {is_a ? Status::bad_a_lon : Status::bad_b_lon, o.row};
    case LayoutError::bad_lat:
      return {is_a ? Status::bad_a_lat : Status::bad_b_lat, o.row};
    default:
      return {Status::input_changed, -1};
  }
}

// Buckets of consecutive rows of a, at most 1025 of them, and the pairs
// counted into each as they are found.
struct RowBuckets {
  int shift = 0;
  std::vector<size_t> start;  // pairs before each bucket, once counted

  explicit RowBuckets(size_t a_rows) {
    while ((a_rows >> shift) > 1024) ++shift;
    start.assign((a_rows >> shift) + 2, 0);
  }
  size_t of(int64_t a_row) const { return static_cast<size_t>(a_row) >> shift; }
  void count(int64_t a_row) { ++start[of(a_row) + 1]; }
  size_t buckets() const { return start.size() - 1; }
};

// Pairs in the order of a's rows, from pairs in any order, counted into
// `buckets`: a pass into the buckets through tmp (room for all pairs), then
// each bucket, small enough for the cache, counted out row by row into the
// block that make_block gives once the pairs are in tmp. A row's pairs keep
// their order.
template <typename EachPair, typename MakeBlock>
void in_row_order(EachPair each_pair, size_t pairs, RowBuckets& buckets, RowSlot* tmp,
                  MakeBlock make_block, Matches& out) {
  std::vector<size_t>& start = buckets.start;
  for (size_t d = 1; d < start.size(); ++d) start[d] += start[d - 1];
  std::vector<size_t> next(start.begin(), start.end() - 1);
  each_pair([&](const PairRow& p) { tmp[next[buckets.of(p.a_row)]++].pair = p; });
  const int shift = buckets.shift;
  out.block = make_block();
  out.pairs = pairs;
  std::byte* const a_index = out.block.data();
  std::byte* const b_index = a_index + pairs * 8;
  std::byte* const sep = b_index + pairs * 8;
  std::vector<size_t> row_next(size_t{1} << shift);
  for (size_t d = 0; d < buckets.buckets(); ++d) {
    const size_t first_row = d << shift;
    std::fill(row_next.begin(), row_next.end(), 0);
    for (size_t i = start[d]; i < start[d + 1]; ++i) {
      ++row_next[static_cast<size_t>(tmp[i].pair.a_row) - first_row];
    }
    size_t at = start[d];
    for (size_t& n : row_next) at += std::exchange(n, at);
    for (size_t i = start[d]; i < start[d + 1]; ++i) {
      const PairRow& p = tmp[i].pair;
      const size_t to = row_next[static_cast<size_t>(p.a_row) - first_row]++;
      std::memcpy(a_index + to * 8, &p.a_row, 8);
      std::memcpy(b_index + to * 8, &p.b_row, 8);
      std::memcpy(sep + to * 8, &p.sep_deg, 8);
    }
  }
}

}  // namespace

Outcome match(const Coordinates& a, const Coordinates& b, double radius_deg, int64_t k,
              Matches& out) {
  return match_in_zones(a, b, radius_deg, k, ZoneLayout::for_search(b), out);
}

Outcome match_in_zones(const Coordinates& a, const Coordinates& b, double radius_deg, int64_t k,
                       const ZoneLayout& layout, Matches& out) {
  out = Matches{};
  if (!(radius_deg >= 0.0 && radius_deg <= 180.0)) return {Status::bad_radius, -1};
  if (k < 0) return {Status::bad_k, -1};
  if (a.rows < 0 || b.rows < 0) return {Status::bad_rows, -1};
  if (b.rows > int64_t{UINT32_MAX}) return {Status::too_many_b, -1};
  if (k != kAll) k = std::min(k, b.rows);
  SortedRows sa;
  SortedRows sb;
  if (const LayoutOutcome o = sort_rows(a, layout, sa); o.error != LayoutError::none) {
    return layout_failure(true, o);
  }
  if (const LayoutOutcome o = sort_rows(b, layout, sb); o.error != LayoutError::none) {
    return layout_failure(false, o);
  }
  if (a.rows == 0 || b.rows == 0) return {};
  ZonedRows zb = search_rows(std::move(sb), layout);

  const auto na = static_cast<size_t>(a.rows);
  std::vector<Candidate> best;
  RowSearch search(zb, layout, radius_deg, k);
  // The pairs go into a's slots already searched while they are fewer than
  // the rows searched (always with k = 1), and once they are not, the rest
  // into a vector of their own.
  size_t in_a = 0;
  std::vector<PairRow> spilled;
  RowBuckets buckets(na);
  int64_t zone = -1;
  Cursors cursors(zb, layout.zones);
  // A block of a's rows at a time: their unit vectors made together in
  // vector registers, then each row searched.
  constexpr size_t kBlock = 256;
  double lon[kBlock], lat[kBlock], x[kBlock], y[kBlock], z[kBlock], cos_lat[kBlock];
  for (size_t first = 0; first < na; first += kBlock) {
    const size_t m = std::min(kBlock, na - first);
    for (size_t j = 0; j < m; ++j) {
      lon[j] = sa.rows[first + j].sorted.lon_deg;
      lat[j] = sa.rows[first + j].sorted.lat_deg;
    }
    unit_vectors_within_turn(lon, lat, m, {x, y, z, cos_lat});
    for (size_t j = 0; j < m; ++j) {
      const size_t i = first + j;
      const SortedRow r = sa.rows[i].sorted;
      if (r.zone() != zone) {
        zone = r.zone();
        cursors.enter(zone);
      }
      const SearchPoint point{
          {x[j], y[j], z[j]}, inv_cos_lat_of(cos_lat[j]), r.lat_deg, r.lon_key(), zone};
      search.run(point, cursors, best);
      for (const Candidate& c : best) {
        const PairRow p{r.row, c.b_row, c.sep_deg};
        buckets.count(r.row);
        if (spilled.empty() && in_a <= i) {
          sa.rows[in_a++].pair = p;
        } else {
          spilled.push_back(p);
        }
      }
    }
  }
  const size_t total = in_a + spilled.size();
  const auto each_pair = [&](auto&& visit) {
    for (size_t i = 0; i < in_a; ++i) visit(sa.rows[i].pair);
    for (const PairRow& p : spilled) visit(p);
  };
  // b's slots, done with, hold the pairs on their way when there is room,
  // and a's, once the pairs have left them, the result (the pages past it
  // given back).
  Buffer<RowSlot> more;
  if (total > zb.rows.size()) more = Buffer<RowSlot>(total);
  const size_t block_bytes = total * 24;
  const auto make_block = [&] {
    spilled = std::vector<PairRow>{};
    const size_t a_bytes = sa.rows.size() * sizeof(RowSlot);
    if (block_bytes > a_bytes || 2 * block_bytes < a_bytes) return Buffer<std::byte>(block_bytes);
    Buffer<std::byte> block = std::move(sa.rows).into_bytes();
    block.release_after(block_bytes);
    return block;
  };
  in_row_order(each_pair, total, buckets, total > zb.rows.size() ? more.data() : zb.rows.data(),
               make_block, out);
  return {};
}

}  // namespace tesmor::match
