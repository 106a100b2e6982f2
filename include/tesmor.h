// SPDX-License-Identifier: MIT
/* libtesmor: sphere geometry and textured quads for sky and planet views.
 *
 * Plain functions of plain numbers, usable from C99 and from C++. Integers
 * are 32-bit signed, reals are IEEE doubles, and an angle's name carries its
 * unit: _rad for radians, _deg for degrees. Degrees become radians as
 * angle * pi / 180, the product first.
 *
 * No function keeps state, allocates, reports errors or checks its
 * arguments. Values outside a function's domain go through its arithmetic
 * under IEEE rules; what comes out is listed under "outside the domain", and
 * every call returns.
 *
 * Threads: every function is reentrant and may run on any number of threads
 * at once; tesmor_stereo writes only its two outputs. The drawing functions
 * must run on the thread whose OpenGL context is current, and never between
 * a glBegin and a glEnd of the caller's own.
 *
 * Version: TESMOR_VERSION_MAJOR, TESMOR_VERSION_MINOR, TESMOR_VERSION_PATCH
 * (integers) and TESMOR_VERSION_STRING ("MAJOR.MINOR.PATCH") from
 * tesmor_version.h, the version of the headers compiled against.
 */
#ifndef TESMOR_H
#define TESMOR_H

#include <stdint.h>

#include "tesmor_version.h"

/* The module is an ELF shared object whose symbols are hidden unless marked;
 * these nine are marked. */
#if defined(__GNUC__)
#define TESMOR_API __attribute__((visibility("default")))
#else
#define TESMOR_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

struct i_State;

/* Largest grid order: the south cap's number 4n^2 + 1 then still fits in an
 * int32_t (2147395601 at 23170; 23171 would give 2147580965). */
#define TESMOR_MAX_ORDER 23170

/* Open function a host calls with its script state after loading the module.
 *   does:     registers the script library "tesmor" with getraws, getsect,
 *             rectangle, square and stereo, which take angles in degrees
 *   returns:  1, always */
TESMOR_API int32_t iopen_libtesmor(struct i_State* state);

/* Decimal rounding to `places` places, halves upward.
 *   returns:  floor(value * 10^places + 0.5) / 10^places, with 10^places
 *             from pow(10, places)
 *   halves:   upward: 2.5 gives 3, -2.5 gives -2, 0.125 to 2 places 0.13
 *   places:   used as given, negative or fractional: 567 to -1 places is 570
 *   outside the domain: NaN in either argument gives NaN */
TESMOR_API double tesmor_round(double value, double places);

/* Oblique stereographic projection of the point (lon_rad, lat_rad) about the
 * centre of view (lon0_rad, lat0_rad).
 *   writes:   the image's x through outx, then its y through outy (the same
 *             pointer twice ends up holding y); both must be writable
 *   centre:   lands on (cx, cy); larger longitude lies toward larger x, and
 *             the frame zenith, 90 degrees north of the centre along its
 *             meridian (over the pole where it reaches one), toward smaller
 *             y: from the north pole the meridian lon0_rad + pi, from the
 *             south pole the meridian lon0_rad
 *   scale:    a point fov_rad / 2 from the centre lands at distance cx from
 *             (cx, cy); one 90 degrees away at R = cx / tan(fov_rad / 4)
 *   frame zenith and nadir: land on (cx, cy - R) and (cx, cy + R), not NaN
 *   outside the domain: the antipode of the centre gives infinite or NaN
 *             coordinates, and so does fov_rad 0; a NaN or infinite angle
 *             gives NaN for both; every point but the antipode lands on
 *             (cx, cy) for fov_rad 2 pi, and on (0, cy) for cx 0 */
TESMOR_API void tesmor_stereo(double lon_rad, double lat_rad, double lon0_rad, double lat0_rad,
                              double fov_rad, double cx, double cy, double* outx, double* outy);

/* Raw sector number of the point (lon_deg, lat_deg) on the equal-area grid of
 * order n: 2n bands equal in the sine of latitude, band 0 northernmost, by 2n
 * columns of 180/n degrees, column 1 from longitude 0 eastward.
 *   returns:  2n * band + column, from 1 to 4n^2, for n from 1 to TESMOR_MAX_ORDER
 *   boundaries: a longitude on a column boundary (a whole multiple of 180/n
 *             in doubles) goes to the column of larger longitude, a latitude
 *             on a band boundary to the band south of it: the equator to band
 *             n; the north pole lies in band 0, the south pole in band 2n - 1
 *   lon_deg:  expected in [0, 360) and never reduced: column 0 just west of
 *             0, column 2n + 1 from 360 on, numbers of other sectors
 *   outside the domain: INT32_MIN where the number is NaN or leaves the
 *             32-bit range (a NaN or infinite angle, a longitude far outside
 *             [0, 360)); for n outside 1..TESMOR_MAX_ORDER the formulas run on and give
 *             a number that names no sector, or INT32_MIN */
TESMOR_API int32_t tesmor_getraws(double lon_deg, double lat_deg, int32_t n);

/* Sector number of the point (lon_deg, lat_deg) with polar caps beyond
 * limit_deg.
 *   returns:  0 where lat_deg > limit_deg (the north cap), 4n^2 + 1 where
 *             lat_deg < -limit_deg (the south cap), otherwise
 *             tesmor_getraws(lon_deg, lat_deg, n)
 *   boundaries: a latitude equal to limit_deg or -limit_deg lies in the grid
 *   limit_deg: 90 or more leaves both caps empty; a negative one puts every
 *             point in a cap, the north one above limit_deg; NaN gives the raw
 *             number everywhere
 *   outside the domain: as tesmor_getraws; for n outside 1..TESMOR_MAX_ORDER the south
 *             cap's number 4n^2 + 1 wraps around 2^32 */
TESMOR_API int32_t tesmor_getsect(double lon_deg, double lat_deg, double limit_deg, int32_t n);

/* Column of a sector number on the grid of order n.
 *   returns:  index % 2n, or 2n where that remainder is 0 (the last column of
 *             its band): 1 to 2n in the grid; the north cap 0 gives 2n, the
 *             south cap 4n^2 + 1 gives 1; the remainder of a negative
 *             index is negative or 0
 *   outside the domain: INT32_MIN for every n outside 1..TESMOR_MAX_ORDER, which never
 *             divides by zero */
TESMOR_API int32_t tesmor_getcol(int32_t index, int32_t n);

/* Row of a sector number on the grid of order n: its band + 1.
 *   returns:  index / 2n, plus 1 where the remainder is not 0: 1 to 2n in the
 *             grid; the north cap 0 gives row 0, the south cap 4n^2 + 1 gives
 *             row 2n + 1; division and remainder truncate toward zero
 *   outside the domain: INT32_MIN for every n outside 1..TESMOR_MAX_ORDER, which never
 *             divides by zero */
TESMOR_API int32_t tesmor_getrow(int32_t index, int32_t n);

/* Draws the axis-aligned square of centre (x, y) and half side `half`,
 * showing the whole bound texture once.
 *   calls:    exactly ten: glBegin(GL_QUADS), four glTexCoord2d and
 *             glVertex2d pairs from corner (x - half, y + half) on, counter-
 *             clockwise with y upwards, glEnd; t is 0 on the edge at y + half
 *   leaves:   the current texture coordinate at (1, 0), and nothing else
 *   outside the domain: nothing is checked: a negative half reflects the
 *             square through its centre, 0 puts all corners on it, and
 *             non-finite values go to OpenGL as they come */
TESMOR_API void tesmor_square(double x, double y, double half);

/* Draws the rectangle of centre (x, y) and half extents halfw (along x before
 * the turn) and halfh (along y), turned by angle_deg, showing the whole bound
 * texture once.
 *   calls:    the ten of tesmor_square, which it matches value for value at
 *             angle_deg 0 with halfw == halfh
 *   angle_deg: clockwise with y upwards, counter-clockwise with y downwards;
 *             never reduced or snapped: at 90 the cosine is about 6e-17
 *   outside the domain: nothing is checked; halfw and halfh of different
 *             signs mirror the rectangle, whose corners then run clockwise */
TESMOR_API void tesmor_rectangle(double x, double y, double halfw, double halfh, double angle_deg);

#ifdef __cplusplus
}
#endif

#endif /* TESMOR_H */
