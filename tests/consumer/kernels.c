// SPDX-License-Identifier: MIT
/* Links the installed array kernels, a static library of C++ code, from
 * C99: a C compiler links the program, so the kernels' link flags must
 * bring the C++ runtime. Sector numbers on the grid of order 2 (columns 90
 * degrees wide from longitude 0; bands 90 to 30, 30 to 0, 0 to -30, -30 to
 * -90 degrees, each down to, but not including, the next boundary; sector
 * 4 * band + column), read from a table of points with its own stride. */
#include <stddef.h>
#include <stdio.h>

#include <tesmor_arrays.h>

struct point {
  double lon_deg;
  double lat_deg;
  int32_t raw;  /* the grid alone */
  int32_t sect; /* with caps beyond 75 degrees: 0 north, 17 south */
};

static const struct point points[] = {
    {0.0, 45.0, 1, 1},      /* band 0, column 1 */
    {100.0, 45.0, 2, 2},    /* band 0, column 2 */
    {359.9, 45.0, 4, 4},    /* band 0, column 4 */
    {90.0, 10.0, 6, 6},     /* on a column boundary: the column east of it */
    {0.0, 0.0, 9, 9},       /* the equator lies in the band south of it */
    {200.0, -10.0, 11, 11}, /* band 2, column 3 */
    {300.0, -60.0, 16, 16}, /* band 3, column 4 */
    {45.0, 80.0, 1, 0},     /* beyond 75: the north cap */
    {45.0, -80.0, 13, 17},  /* beyond -75: the south cap */
    {45.0, 75.0, 1, 1},     /* on the limit: still the grid */
    {45.0, -75.0, 13, 13},  /* on the limit: still the grid */
};
enum { COUNT = sizeof points / sizeof points[0] };

int main(void) {
  int32_t raw[COUNT];
  int32_t sect[COUNT];
  int failures = 0;
  size_t i;

  tesmor_getraws_array(&points[0].lon_deg, sizeof points[0], &points[0].lat_deg, sizeof points[0],
                       2, raw, sizeof raw[0], COUNT);
  tesmor_getsect_array(&points[0].lon_deg, sizeof points[0], &points[0].lat_deg, sizeof points[0],
                       75.0, 2, sect, sizeof sect[0], COUNT);
  for (i = 0; i < COUNT; ++i) {
    if (raw[i] != points[i].raw || sect[i] != points[i].sect) {
      fprintf(stderr, "kernels.c: (%g, %g): getraws %d, getsect %d; expected %d, %d\n",
              points[i].lon_deg, points[i].lat_deg, (int)raw[i], (int)sect[i], (int)points[i].raw,
              (int)points[i].sect);
      ++failures;
    }
  }
  if (failures) return 1;
  puts("kernels.c: ok");
  return 0;
}
