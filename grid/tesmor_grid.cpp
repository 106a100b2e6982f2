// SPDX-License-Identifier: MIT
// The C interface: arguments checked, C++ exceptions (only allocation can
// throw) turned into TESMOR_GRID_ENOMEM, results written to caller buffers.
#include "tesmor_grid.h"

#include <cmath>
#include <cstdint>
#include <new>

#include "covers.h"
#include "polygon_rule.h"
#include "sector_geometry.h"
#include "tesmor.h"

// A macro's value spelled as a string literal, for the messages.
#define TESMOR_GRID_STRING_OF(x) #x
// The second macro level makes the preprocessor expand x before # applies. With
// TESMOR_GRID_STRING_OF alone the message would spell the macro's name instead of its value.
#define TESMOR_GRID_STRING(x) TESMOR_GRID_STRING_OF(x)

namespace {

using tesmor::grid::Cover;
using tesmor::grid::Grid;

bool is_order(int32_t n) { return n >= 1 && n <= TESMOR_MAX_ORDER; }
// NaN fails both comparisons and so is refused here without a test of its own.
bool is_lat(double lat_deg) { return lat_deg >= -90.0 && lat_deg <= 90.0; }

// The error of a caller's buffer of `capacity` entries at out, or 0.
int64_t buffer_error(const int32_t* out, int64_t capacity) {
  // A capacity of 0 passes even with a null out, so a caller can ask for the count alone before
  // sizing a buffer.
  if (capacity < 0) return TESMOR_GRID_ECAPACITY;
  if (capacity > 0 && out == nullptr) return TESMOR_GRID_ENULL;
  return 0;
}

// A polygon's arguments: at least one ring, each of 3 or more vertices,
// finite longitudes and latitudes in [-90, 90]. 0 or the error.
int64_t check_polygon(const double* lons_deg, const double* lats_deg, const int64_t* part_counts,
                      int64_t parts) {
  if (parts < 1) return TESMOR_GRID_EPOLYGON;
  if (part_counts == nullptr) return TESMOR_GRID_ENULL;
  int64_t total = 0;
  for (int64_t k = 0; k < parts; ++k) {
    // Comparing with INT64_MAX - total keeps the sum below from overflowing: with total at 3, a
    // count of INT64_MAX - 2 is refused, since only INT64_MAX - 3 more would fit.
    if (part_counts[k] < 3 || part_counts[k] > INT64_MAX - total) return TESMOR_GRID_EPOLYGON;
    total += part_counts[k];
  }
  // No empty case to allow for here: at least one ring of at least 3 vertices has been counted, so
  // both arrays will be read.
  if (lons_deg == nullptr || lats_deg == nullptr) return TESMOR_GRID_ENULL;
  for (int64_t i = 0; i < total; ++i) {
    if (!std::isfinite(lons_deg[i])) return TESMOR_GRID_ELON;
    if (!is_lat(lats_deg[i])) return TESMOR_GRID_ELAT;
  }
  return 0;
}

// Builds the rule of checked arguments: 0, or TESMOR_GRID_EPOLYGON.
int64_t build_rule(tesmor::grid::PolygonRule& rule, const double* lons_deg, const double* lats_deg,
                   const int64_t* part_counts, int64_t parts) {
  // Rings that passed check_polygon can still fail, because build merges vertices that nearly
  // coincide: three vertices with two of them equal leave 2. That and a half-circle edge both come
  // back as the same code.
  const auto status = rule.build(lons_deg, lats_deg, part_counts, parts);
  return status == tesmor::grid::PolygonStatus::kOk ? 0 : TESMOR_GRID_EPOLYGON;
}

// Runs a cover and writes it out, or gives the error.
template <typename Build>
int64_t write_cover(const Grid& grid, int32_t* out, int64_t capacity, Build build) {
  // Error codes are negative and counts are not, so one int64_t carries either, and error < 0
  // tells them apart.
  if (const int64_t error = buffer_error(out, capacity); error < 0) return error;
  try {
    // The cover is made inside the try so that running out of memory in its constructor, in build
    // or in finish is caught alike.
    Cover cover(grid);
    const int64_t error = build(cover, grid);
    // Leaves before cover.write, so a failed build puts nothing in out.
    if (error < 0) return error;
    cover.finish();
    cover.write(out, capacity);
    return cover.count();
  } catch (const std::bad_alloc&) {
    // No exception may reach a C caller. PolygonRule::build also throws bad_alloc itself when the
    // edges outnumber what its 32-bit indices can hold, so such a polygon is reported as out of
    // memory.
    return TESMOR_GRID_ENOMEM;
  }
}

}  // namespace

extern "C" {

const char* tesmor_grid_version(void) { return TESMOR_VERSION_STRING; }

const char* tesmor_grid_strerror(int64_t code) {
  // The calls return 0 or a count on success, so any result can be passed in without testing its
  // sign first.
  if (code >= 0) return "ok";
  switch (code) {
    case TESMOR_GRID_EORDER:
      return "grid order outside 1 to " TESMOR_GRID_STRING(TESMOR_MAX_ORDER);
    case TESMOR_GRID_ESECTOR:
      return "sector number that never occurs on this grid";
    case TESMOR_GRID_ELON:
      return "longitude that is NaN or infinite";
    case TESMOR_GRID_ELAT:
      return "latitude that is NaN or outside [-90, 90], or a minimum above the maximum";
    case TESMOR_GRID_ERADIUS:
      return "radius that is NaN, negative, or 180 or more";
    case TESMOR_GRID_EPOLYGON:
      return "polygon with no ring, a ring of fewer than 3 distinct vertices, or a 180-degree edge";
    case TESMOR_GRID_ENOMEM:
      return "out of memory";
    case TESMOR_GRID_ENULL:
      return "NULL pointer";
    case TESMOR_GRID_ECAPACITY:
      return "negative capacity or count of points";
    default:
      return "unknown error";
  }
}

int32_t tesmor_grid_sector_bounds(int32_t sector, double limit_deg, int32_t n,
                                  double bounds_deg[4]) {
  if (!is_order(n)) return TESMOR_GRID_EORDER;
  const Grid grid{n, limit_deg};
  // Must come before sector_bounds, which is defined only for sectors that occur. It in turn needs
  // n checked, as it divides by the grid's column count.
  if (!tesmor::grid::sector_occurs(grid, sector)) return TESMOR_GRID_ESECTOR;
  if (bounds_deg == nullptr) return TESMOR_GRID_ENULL;
  const tesmor::grid::Bounds b = tesmor::grid::sector_bounds(grid, sector);
  // The order is west, east, south, north. With a limit of 80 the north cap, sector 0, gives 0,
  // 360, 80, 90.
  bounds_deg[0] = b.lon_min_deg;
  bounds_deg[1] = b.lon_max_deg;
  bounds_deg[2] = b.lat_min_deg;
  bounds_deg[3] = b.lat_max_deg;
  return 0;
}

int32_t tesmor_grid_sector_centre(int32_t sector, double limit_deg, int32_t n, double* lon_deg,
                                  double* lat_deg) {
  if (!is_order(n)) return TESMOR_GRID_EORDER;
  const Grid grid{n, limit_deg};
  if (!tesmor::grid::sector_occurs(grid, sector)) return TESMOR_GRID_ESECTOR;
  if (lon_deg == nullptr || lat_deg == nullptr) return TESMOR_GRID_ENULL;
  // The results are written through references, hence the null test first. A cap's centre is its
  // pole, at longitude 0.
  tesmor::grid::sector_centre(grid, sector, *lon_deg, *lat_deg);
  return 0;
}

int64_t tesmor_grid_sector_neighbours(int32_t sector, double limit_deg, int32_t n, int32_t* out,
                                      int64_t capacity) {
  if (!is_order(n)) return TESMOR_GRID_EORDER;
  const Grid grid{n, limit_deg};
  if (!tesmor::grid::sector_occurs(grid, sector)) return TESMOR_GRID_ESECTOR;
  if (const int64_t error = buffer_error(out, capacity); error < 0) return error;
  try {
    const auto neighbours = tesmor::grid::sector_neighbours(grid, sector);
    const int64_t count = static_cast<int64_t>(neighbours.size());
    // Copies what fits but returns the full count: 8 neighbours with a capacity of 3 write 3
    // entries and return 8. The list is sorted, so those are the lowest numbers. At capacity 0 out
    // is never touched.
    for (int64_t i = 0; i < count && i < capacity; ++i) out[i] = neighbours[i];
    return count;
  } catch (const std::bad_alloc&) {
    return TESMOR_GRID_ENOMEM;
  }
}

int64_t tesmor_grid_cone_sectors(double lon_deg, double lat_deg, double radius_deg,
                                 double limit_deg, int32_t n, int32_t* out, int64_t capacity) {
  if (!is_order(n)) return TESMOR_GRID_EORDER;
  if (!std::isfinite(lon_deg)) return TESMOR_GRID_ELON;
  if (!is_lat(lat_deg)) return TESMOR_GRID_ELAT;
  // Written as a negated range so that a NaN radius, which fails both comparisons, is refused too.
  if (!(radius_deg >= 0.0 && radius_deg < 180.0)) return TESMOR_GRID_ERADIUS;
  const double lon = tesmor::grid::reduce_lon_deg(lon_deg);
  return write_cover(Grid{n, limit_deg}, out, capacity,
                     [&](Cover& cover, const Grid& grid) -> int64_t {
                       tesmor::grid::cover_cone(cover, grid, lon, lat_deg, radius_deg);
                       return 0;
                     });
}

int64_t tesmor_grid_box_sectors(double lon_min_deg, double lon_max_deg, double lat_min_deg,
                                double lat_max_deg, double limit_deg, int32_t n, int32_t* out,
                                int64_t capacity) {
  if (!is_order(n)) return TESMOR_GRID_EORDER;
  if (!std::isfinite(lon_min_deg) || !std::isfinite(lon_max_deg)) return TESMOR_GRID_ELON;
  if (!is_lat(lat_min_deg) || !is_lat(lat_max_deg) || lat_min_deg > lat_max_deg) {
    return TESMOR_GRID_ELAT;
  }
  // Decided before the longitudes are reduced, since -180 and 180 reduce to the same value and the
  // full turn would be lost. The negation also takes a difference that overflows to infinity as
  // whole. From 350 to 10 the difference is -340, so that box is not whole and goes on with lo
  // above hi.
  const bool whole = !(lon_max_deg - lon_min_deg < 360.0);
  const double lo = tesmor::grid::reduce_lon_deg(lon_min_deg);
  const double hi = tesmor::grid::reduce_lon_deg(lon_max_deg);
  return write_cover(
      Grid{n, limit_deg}, out, capacity, [&](Cover& cover, const Grid& grid) -> int64_t {
        tesmor::grid::cover_box(cover, grid, lo, hi, whole, lat_min_deg, lat_max_deg);
        return 0;
      });
}

int64_t tesmor_grid_polygon_sectors(const double* lons_deg, const double* lats_deg, int64_t count,
                                    double limit_deg, int32_t n, int32_t* out, int64_t capacity) {
  // The single count serves as an array of one ring. A count below 3, negative ones included, is
  // refused by check_polygon.
  return tesmor_grid_polygon_parts_sectors(lons_deg, lats_deg, &count, 1, limit_deg, n, out,
                                           capacity);
}

int64_t tesmor_grid_polygon_parts_sectors(const double* lons_deg, const double* lats_deg,
                                          const int64_t* part_counts, int64_t parts,
                                          double limit_deg, int32_t n, int32_t* out,
                                          int64_t capacity) {
  if (!is_order(n)) return TESMOR_GRID_EORDER;
  // Runs ahead of write_cover, so a bad polygon is reported before a bad buffer, and build_rule
  // gets the checked arguments it relies on.
  const int64_t checked = check_polygon(lons_deg, lats_deg, part_counts, parts);
  if (checked < 0) return checked;
  return write_cover(
      Grid{n, limit_deg}, out, capacity, [&](Cover& cover, const Grid& grid) -> int64_t {
        // Built inside the callback so that its allocations fall under write_cover's try.
        tesmor::grid::PolygonRule rule;
        const int64_t built = build_rule(rule, lons_deg, lats_deg, part_counts, parts);
        if (built < 0) return built;
        tesmor::grid::cover_polygon(cover, grid, rule);
        return 0;
      });
}

int64_t tesmor_grid_polygon_contains(const double* lons_deg, const double* lats_deg,
                                     const int64_t* part_counts, int64_t parts,
                                     const double* point_lons_deg, const double* point_lats_deg,
                                     int64_t points, uint8_t* inside) {
  const int64_t checked = check_polygon(lons_deg, lats_deg, part_counts, parts);
  if (checked < 0) return checked;
  if (points < 0) return TESMOR_GRID_ECAPACITY;
  if (points > 0 && (point_lons_deg == nullptr || point_lats_deg == nullptr || inside == nullptr)) {
    return TESMOR_GRID_ENULL;
  }
  // Every point is checked before the first is tested, so a bad one at the end leaves inside
  // unwritten.
  for (int64_t j = 0; j < points; ++j) {
    if (!std::isfinite(point_lons_deg[j])) return TESMOR_GRID_ELON;
    if (!is_lat(point_lats_deg[j])) return TESMOR_GRID_ELAT;
  }
  try {
    tesmor::grid::PolygonRule rule;
    const int64_t built = build_rule(rule, lons_deg, lats_deg, part_counts, parts);
    if (built < 0) return built;
    int64_t count = 0;
    for (int64_t j = 0; j < points; ++j) {
      // The longitude goes in as given, because contains reduces it itself.
      const bool in = rule.contains(point_lons_deg[j], point_lats_deg[j]);
      inside[j] = in ? 1 : 0;
      count += in ? 1 : 0;
    }
    return count;
  } catch (const std::bad_alloc&) {
    // Only building the rule allocates, not contains, so inside is still unwritten here.
    return TESMOR_GRID_ENOMEM;
  }
}

}  // extern "C"
