// SPDX-License-Identifier: MIT
/* tesmor_grid: region queries on libtesmor's equal-area sector grid.
 *
 * Built on the module's exported functions and decided by them: a sector
 * here is exactly the set of points to which tesmor_getsect (or, without
 * caps, tesmor_getraws) gives its number. Usable from C99 and from C++.
 *
 * The grid: order n (1 to TESMOR_MAX_ORDER), cap limit limit_deg as in
 * tesmor_getsect. A NaN limit_deg (TESMOR_GRID_NO_CAPS) means no caps: the
 * raw grid of tesmor_getraws, sectors 1 to 4n^2. Otherwise the north cap is
 * sector 0 (lat > limit_deg), the south cap 4n^2 + 1 (lat < -limit_deg), and
 * limit_deg 90 or more leaves both caps empty.
 *
 * Longitudes: the region functions take any finite longitude modulo 360
 * (a value that rounds to 360 after the reduction counts as 0). The module's
 * point functions do not reduce; they expect [0, 360).
 *
 * Covers (cone, box, polygon) are
 *   complete: for every point (lon, lat) of the region, its edge included,
 *             with lon in [0, 360), tesmor_getsect(lon, lat, limit_deg, n)
 *             is in the cover;
 *   tight:    every sector of the cover lies within TESMOR_GRID_TIGHTNESS_DEG
 *             (angular distance, degrees) of the region;
 *   sorted:   ascending sector numbers, each once, as int32_t.
 * A point on a sector edge may so bring in both sectors.
 *
 * Results and errors: each function returns a count (>= 0) or one of the
 * negative TESMOR_GRID_E* codes below, and then writes nothing. A cover
 * writes its first min(count, capacity) sectors to out; call it with
 * capacity 0 (out may then be NULL) to learn the count; a negative capacity
 * is refused (TESMOR_GRID_ECAPACITY). The size of a cover and the time it
 * takes grow with the number of sectors returned (plus one step per band it
 * crosses), not with n^2.
 *
 * No state; every function is reentrant and may run on any number of
 * threads at once. Nothing is allocated but the working memory of a call,
 * which is freed before it returns (TESMOR_GRID_ENOMEM if it cannot be had).
 *
 * The header includes what it uses: <math.h>, <stdint.h> and tesmor.h
 * (TESMOR_MAX_ORDER, the TESMOR_VERSION_* macros).
 */
#ifndef TESMOR_GRID_H
#define TESMOR_GRID_H

#include <math.h>
#include <stdint.h>

#include "tesmor.h"

#if defined(__GNUC__)
#define TESMOR_GRID_API __attribute__((visibility("default")))
#else
#define TESMOR_GRID_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The limit value for "no caps": any NaN; this one is C99's NAN as a double. */
#define TESMOR_GRID_NO_CAPS ((double)NAN)

/* Largest angular distance of a returned sector from the region, degrees. */
#define TESMOR_GRID_TIGHTNESS_DEG 1e-9

/* Errors, all negative. */
#define TESMOR_GRID_EORDER (-1)    /* n outside 1..TESMOR_MAX_ORDER */
#define TESMOR_GRID_ESECTOR (-2)   /* a sector number that never occurs on this grid */
#define TESMOR_GRID_ELON (-3)      /* a longitude that is NaN or infinite */
#define TESMOR_GRID_ELAT (-4)      /* NaN or |lat| > 90, or lat_min > lat_max */
#define TESMOR_GRID_ERADIUS (-5)   /* radius NaN, < 0 or >= 180 */
#define TESMOR_GRID_EPOLYGON (-6)  /* no ring, a ring of < 3 vertices, a 180-degree edge */
#define TESMOR_GRID_ENOMEM (-7)    /* working memory could not be had */
#define TESMOR_GRID_ENULL (-8)     /* a NULL pointer where values are needed */
#define TESMOR_GRID_ECAPACITY (-9) /* a negative capacity, or a negative count of points */

/* A short English text for a result code: "ok" for counts >= 0, limits as
 * numbers ("grid order outside 1 to 23170"), "unknown error" for a negative
 * code not listed above. */
TESMOR_GRID_API const char* tesmor_grid_strerror(int64_t code);

/* The version of the grid library that is loaded, "MAJOR.MINOR.PATCH" (a
 * static string); TESMOR_VERSION_STRING is that of the headers compiled
 * against. */
TESMOR_GRID_API const char* tesmor_grid_version(void);

/* Bounds of a sector, degrees, written to bounds_deg as lon_min, lon_max,
 * lat_min, lat_max.
 *   columns:  lon_min is the column's first longitude (inside), lon_max the
 *             next column's first (outside; 360 for the last column)
 *   bands:    lat_max is the band's northernmost latitude (inside: 90 for
 *             band 0, the limit where the north cap cuts the band); lat_min
 *             is the band boundary below, which belongs to the band south of
 *             it (outside), except -90 for the last band and -limit_deg where
 *             the south cap cuts the band (both inside)
 *   caps:     0, 360 by limit_deg, 90 (north; limit_deg itself outside) and
 *             0, 360 by -90, -limit_deg (south; -limit_deg outside)
 *   exact:    as tesmor_getsect decides: a point strictly inside the bounds,
 *             or on an inside bound, has this sector's number; one just
 *             outside a bound that is not the grid's edge has a neighbour's
 *   returns:  0, or TESMOR_GRID_EORDER, TESMOR_GRID_ESECTOR, TESMOR_GRID_ENULL */
TESMOR_GRID_API int32_t tesmor_grid_sector_bounds(int32_t sector, double limit_deg, int32_t n,
                                                  double bounds_deg[4]);

/* Centre of area of a sector, degrees: the middle of its longitudes and the
 * latitude that halves its area (the mean of its bounds' sines); a cap's
 * centre is its pole, at longitude 0. tesmor_getsect of the centre gives
 * the sector.
 *   returns:  0, or TESMOR_GRID_EORDER, TESMOR_GRID_ESECTOR, TESMOR_GRID_ENULL */
TESMOR_GRID_API int32_t tesmor_grid_sector_centre(int32_t sector, double limit_deg, int32_t n,
                                                  double* lon_deg, double* lat_deg);

/* Every other sector that shares an edge or a corner with this one: the
 * neighbouring columns and bands, across longitude 0, the caps, and, for a
 * sector that reaches a pole, every sector that reaches it.
 *   returns:  the count (at most 2n + 6), or TESMOR_GRID_EORDER,
 *             TESMOR_GRID_ESECTOR, TESMOR_GRID_ENOMEM, TESMOR_GRID_ENULL,
 *             TESMOR_GRID_ECAPACITY */
TESMOR_GRID_API int64_t tesmor_grid_sector_neighbours(int32_t sector, double limit_deg, int32_t n,
                                                      int32_t* out, int64_t capacity);

/* Cover of the spherical cap of radius_deg (0 <= radius_deg < 180) about
 * (lon_deg, lat_deg). A radius of 0 is the point itself.
 *   returns:  the count, or TESMOR_GRID_EORDER, TESMOR_GRID_ELON,
 *             TESMOR_GRID_ELAT, TESMOR_GRID_ERADIUS, TESMOR_GRID_ENOMEM,
 *             TESMOR_GRID_ENULL, TESMOR_GRID_ECAPACITY */
TESMOR_GRID_API int64_t tesmor_grid_cone_sectors(double lon_deg, double lat_deg, double radius_deg,
                                                 double limit_deg, int32_t n, int32_t* out,
                                                 int64_t capacity);

/* Cover of the longitude-latitude box: longitudes from lon_min_deg east to
 * lon_max_deg (both taken modulo 360; across longitude 0 where lon_max_deg
 * reduces to less than lon_min_deg; the whole circle where
 * lon_max_deg - lon_min_deg >= 360), latitudes lat_min_deg to lat_max_deg.
 *   returns:  the count, or TESMOR_GRID_EORDER, TESMOR_GRID_ELON,
 *             TESMOR_GRID_ELAT, TESMOR_GRID_ENOMEM, TESMOR_GRID_ENULL,
 *             TESMOR_GRID_ECAPACITY */
TESMOR_GRID_API int64_t tesmor_grid_box_sectors(double lon_min_deg, double lon_max_deg,
                                                double lat_min_deg, double lat_max_deg,
                                                double limit_deg, int32_t n, int32_t* out,
                                                int64_t capacity);

/* Polygons. A polygon is one or more rings (parts) of vertices
 * (lons_deg[i], lats_deg[i]) joined by great-circle arcs, each ring's last
 * vertex back to its first. Its region:
 *   cleaning: in each ring a vertex within 1e-9 degrees of the one before
 *             it counts once, and so does a last vertex within 1e-9 degrees
 *             of the first (a closed ring): zero-length edges go with them;
 *   even-odd: the edges split the sphere into faces, and crossing any edge,
 *             of any ring, flips between two classes of them; the region is
 *             one class, edges included;
 *   which:    vertices all in the open hemisphere about their mean (the
 *             normalised sum of their unit vectors): the class that does
 *             not hold that hemisphere's far side, the even-odd region of
 *             the gnomonic picture about the mean. Self-crossing and
 *             self-touching rings, slits to a pole and rings that hold a
 *             pole get that region too. Larger polygons: the class that does
 *             not hold the point just beside the middle of the first ring's
 *             longest edge, on the right of the edges if the first ring's
 *             turns sum to more than 0 and on their left otherwise; for a
 *             ring that does not cross itself, the smaller of its two parts.
 *   refused:  (TESMOR_GRID_EPOLYGON) a ring of fewer than 3 vertices after
 *             cleaning, an edge whose ends are antipodal to within 1e-9
 *             degrees, or no ring.
 * Edges are great circles, not parallels: a border along a constant
 * latitude is densified by the caller.
 *
 * Cover of the polygon of `count` vertices, one ring.
 *   returns:  the count, or TESMOR_GRID_EORDER, TESMOR_GRID_ELON,
 *             TESMOR_GRID_ELAT, TESMOR_GRID_EPOLYGON, TESMOR_GRID_ENOMEM,
 *             TESMOR_GRID_ENULL, TESMOR_GRID_ECAPACITY */
TESMOR_GRID_API int64_t tesmor_grid_polygon_sectors(const double* lons_deg, const double* lats_deg,
                                                    int64_t count, double limit_deg, int32_t n,
                                                    int32_t* out, int64_t capacity);

/* Cover of a polygon of `parts` rings: ring k has part_counts[k] vertices,
 * the rings one after the other in lons_deg and lats_deg.
 *   returns:  as tesmor_grid_polygon_sectors */
TESMOR_GRID_API int64_t tesmor_grid_polygon_parts_sectors(const double* lons_deg,
                                                          const double* lats_deg,
                                                          const int64_t* part_counts, int64_t parts,
                                                          double limit_deg, int32_t n, int32_t* out,
                                                          int64_t capacity);

/* Point test of the same region, for `points` points (point_lons_deg[j],
 * point_lats_deg[j]), longitudes in any range: inside[j] is 1 for a point
 * in the region, else 0. The polygon is given as for
 * tesmor_grid_polygon_parts_sectors. Longitudes are compared exactly: which
 * side of a meridian edge a point lies on is decided however near it, and a
 * vertex on the point's meridian counts once; a point on an edge, or within
 * about 1e-15 radians of an edge that is not a meridian, may fall either
 * way. The work is one pass over the edges, then for each point the edges
 * whose longitudes reach the point's.
 *   returns:  the number of points inside, or TESMOR_GRID_ELON,
 *             TESMOR_GRID_ELAT (a vertex or a point), TESMOR_GRID_EPOLYGON,
 *             TESMOR_GRID_ENOMEM, TESMOR_GRID_ENULL (NULL arrays where
 *             points > 0 or parts > 0), TESMOR_GRID_ECAPACITY (points < 0) */
TESMOR_GRID_API int64_t tesmor_grid_polygon_contains(const double* lons_deg, const double* lats_deg,
                                                     const int64_t* part_counts, int64_t parts,
                                                     const double* point_lons_deg,
                                                     const double* point_lats_deg, int64_t points,
                                                     uint8_t* inside);

#ifdef __cplusplus
}
#endif

#endif /* TESMOR_GRID_H */
