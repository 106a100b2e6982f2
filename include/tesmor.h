// SPDX-License-Identifier: MIT
/* libtesmor: sphere geometry and textured quads for sky and planet views.
 *
 * Plain functions of plain numbers. Integers are 32-bit signed, reals are
 * IEEE doubles. No function keeps state, allocates, reports errors or checks
 * its arguments: out-of-range and non-finite values go through the arithmetic
 * under IEEE rules, with the results documented below.
 *
 * Thread safety: every function is reentrant and may run on any number of
 * threads at once. tesmor_stereo writes only its two outputs. The drawing
 * functions must run on the thread whose OpenGL context is current, and never
 * between a glBegin and a glEnd of the caller's own.
 *
 * Units: tesmor_stereo takes radians; the sector functions and
 * tesmor_rectangle take degrees. The script functions take degrees throughout.
 */
#ifndef TESMOR_H
#define TESMOR_H

#include <stdint.h>

#if defined(_WIN32)
#define TESMOR_API __declspec(dllimport)
#elif defined(__GNUC__)
#define TESMOR_API __attribute__((visibility("default")))
#else
#define TESMOR_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

struct i_State;

/* Open function the host calls after loading the module: registers the
 * script library "tesmor" with getraws, getsect, rectangle, square and
 * stereo. Always returns 1. */
TESMOR_API int32_t iopen_libtesmor(struct i_State* state);

/* Rounds `value` to `places` decimals, halves upward:
 * floor(value * 10^places + 0.5) / 10^places. `places` may be negative or
 * fractional (567 with -1 places is 570). NaN in either argument gives NaN. */
TESMOR_API double tesmor_round(double value, double places);

/* Oblique stereographic projection of (lon, lat) about the centre of view
 * (lon0, lat0), all in radians. The centre lands on (cx, cy); a point fov/2
 * away from the centre lands at distance cx from it, so R = cx / tan(fov/4).
 * North at the centre points to smaller y, larger longitude to larger x.
 * Writes x through outx, then y through outy (the same pointer twice ends up
 * holding y); both must be writable. The antipode of the centre gives
 * infinite or NaN coordinates; NaN or infinite angles give NaN; fov 0 gives
 * infinite or NaN coordinates; cx 0 puts every point but the antipode on
 * (0, cy). Points at the frame zenith or nadir land on (cx, cy - R) and
 * (cx, cy + R). */
TESMOR_API void tesmor_stereo(double lon, double lat, double lon0, double lat0, double fov,
                              double cx, double cy, double* outx, double* outy);

/* Raw sector number of (lon, lat), in degrees, on the grid of order n: 2n
 * bands of equal area (band 0 northernmost, a point on a band boundary goes
 * to the band south of it) by 2n columns of 180/n degrees (a point on a
 * column boundary, a longitude that is a whole multiple of the column width
 * in doubles, goes to the column of larger longitude). The number is
 * 2n * band + column, from 1 to 4n^2; both poles lie in the grid (north in
 * band 0, south in band 2n-1). lon is expected in [0, 360) and is not
 * reduced: column 0 just west of 0, column 2n+1 from 360 on. Defined for
 * every input: n outside [1, 23170], NaN or infinite angles, or a number
 * outside the 32-bit range give INT32_MIN (-2147483648) or a number that
 * repeats another sector's, and the call always returns. */
TESMOR_API int32_t tesmor_getraws(double lon, double lat, int32_t n);

/* Sector number with polar caps: 0 where lat > limit (north cap),
 * 4n^2 + 1 where lat < -limit (south cap), the raw sector number otherwise.
 * Both tests are strict; a NaN limit gives the raw number everywhere. The
 * south cap's number is computed with 32-bit wrap-around, so it is defined
 * for every n. Otherwise as tesmor_getraws. */
TESMOR_API int32_t tesmor_getsect(double lon, double lat, double limit, int32_t n);

/* Column (1 to 2n) of a sector number: multiples of 2n are column 2n; the
 * north cap 0 gives 2n and the south cap 4n^2 + 1 gives 1.
 * Precondition: 1 <= n <= 23170 (checked by assert in debug builds). */
TESMOR_API int32_t tesmor_getcol(int32_t index, int32_t n);

/* Row (band + 1, from 1 to 2n) of a sector number: the north cap 0 gives
 * row 0 and the south cap 4n^2 + 1 gives row 2n + 1.
 * Precondition: 1 <= n <= 23170 (checked by assert in debug builds). */
TESMOR_API int32_t tesmor_getrow(int32_t index, int32_t n);

/* Draws the axis-aligned square of centre (x, y) and half side `half` as one
 * GL_QUADS with texture coordinates covering the unit square: t = 0 on the
 * edge at y + half. Makes exactly ten calls: glBegin, four glTexCoord2d and
 * glVertex2d pairs, glEnd. No value is checked; a negative half reflects the
 * square through its centre. Call it on the thread whose OpenGL context is
 * current, outside any glBegin/glEnd of the caller's own. */
TESMOR_API void tesmor_square(double x, double y, double half);

/* Draws the rectangle of centre (x, y) and half extents halfw, halfh, turned
 * by `angle` degrees (clockwise with y upwards, counter-clockwise with y
 * downwards; not reduced, not snapped: 90 leaves a residue of about 6e-17).
 * Same ten calls and the same threading rule as tesmor_square, which it
 * matches exactly for angle 0 and halfw == halfh. */
TESMOR_API void tesmor_rectangle(double x, double y, double halfw, double halfh, double angle);

#ifdef __cplusplus
}
#endif

#endif /* TESMOR_H */
