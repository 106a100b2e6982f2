// SPDX-License-Identifier: MIT
/* Links the installed grid library from C99 and asks it about the grid of
 * order 2 (columns 90 degrees wide; bands 90 to 30, 30 to 0, 0 to -30 and
 * -30 to -90 degrees, each holding the latitudes down to, but not including,
 * the next boundary; sector 2n * band + column, band 0 northernmost):
 *
 *              0-90  90-180  180-270  270-360
 *   band 0        1       2        3        4
 *   band 1        5       6        7        8
 *   band 2        9      10       11       12
 *   band 3       13      14       15       16
 *
 * with caps beyond 75 degrees the north cap is 0 and the south cap 17.
 * The build names the installed version in CONSUMER_VERSION. */
#include <stdio.h>
#include <string.h>

#include <tesmor_grid.h>

#ifndef CONSUMER_VERSION
#error "build with -DCONSUMER_VERSION='\"MAJOR.MINOR.PATCH\"', the installed version"
#endif

static int failures;

static void expect(int ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "grid.c: %s\n", what);
    ++failures;
  }
}

static int near(double a, double b) {
  const double d = a - b;
  return d < 1e-9 && d > -1e-9;
}

int main(void) {
  int32_t out[16] = {0};
  double bounds[4] = {0};
  double lon = 0.0;
  double lat = 0.0;
  /* Sector 6 touches 1, 2 and 3 above, 5 and 7 beside, 9, 10 and 11 below. */
  const int32_t neighbours_of_6[8] = {1, 2, 3, 5, 7, 9, 10, 11};

  /* A box inside sector 6 meets it alone. */
  expect(tesmor_grid_box_sectors(100.0, 170.0, 5.0, 25.0, TESMOR_GRID_NO_CAPS, 2, out, 16) == 1 &&
             out[0] == 6,
         "the box 100 to 170 by 5 to 25 is not sector 6 alone");
  expect(tesmor_grid_sector_neighbours(6, TESMOR_GRID_NO_CAPS, 2, out, 16) == 8 &&
             memcmp(out, neighbours_of_6, sizeof neighbours_of_6) == 0,
         "the neighbours of sector 6 are not 1 2 3 5 7 9 10 11");
  /* Points beyond the caps' limit, as cones of radius 0. */
  expect(tesmor_grid_cone_sectors(45.0, 80.0, 0.0, 75.0, 2, out, 16) == 1 && out[0] == 0,
         "(45, 80) with caps at 75 is not the north cap 0");
  expect(tesmor_grid_cone_sectors(45.0, -80.0, 0.0, 75.0, 2, out, 16) == 1 && out[0] == 17,
         "(45, -80) with caps at 75 is not the south cap 17");

  expect(tesmor_grid_sector_bounds(6, TESMOR_GRID_NO_CAPS, 2, bounds) == 0 && bounds[0] == 90.0 &&
             bounds[1] == 180.0 && near(bounds[2], 0.0) && near(bounds[3], 30.0),
         "sector 6 does not span 90 to 180 by 0 to 30");
  /* Its centre of area: the sine of its latitude is the mean of the bounds'
   * sines, (0 + 1/2) / 2, and asin(1/4) is 14.4775121859 degrees. */
  expect(tesmor_grid_sector_centre(6, TESMOR_GRID_NO_CAPS, 2, &lon, &lat) == 0 && lon == 135.0 &&
             near(lat, 14.4775121859299),
         "the centre of sector 6 is not (135, 14.4775121859)");

  expect(tesmor_grid_cone_sectors(0.0, 0.0, 1.0, 75.0, 0, out, 16) == TESMOR_GRID_EORDER,
         "order 0 is not TESMOR_GRID_EORDER");
  expect(strstr(tesmor_grid_strerror(TESMOR_GRID_EORDER), "23170") != NULL,
         "the order error does not name the largest order, 23170");
  expect(tesmor_grid_cone_sectors(0.0, 0.0, 1.0, 75.0, 2, out, -1) == TESMOR_GRID_ECAPACITY,
         "a negative capacity is not TESMOR_GRID_ECAPACITY");

  expect(strcmp(TESMOR_VERSION_STRING, CONSUMER_VERSION) == 0,
         "TESMOR_VERSION_STRING is not the installed version");
  expect(strcmp(tesmor_grid_version(), CONSUMER_VERSION) == 0,
         "tesmor_grid_version() is not the installed version");

  if (failures) return 1;
  puts("grid.c: ok");
  return 0;
}
