// SPDX-License-Identifier: MIT
/* tesmor_grid.h in a strict C99 program (-std=c99 -pedantic -Werror),
 * included first and alone: it must bring everything it documents
 * (TESMOR_MAX_ORDER, TESMOR_GRID_NO_CAPS, int32_t, the version macros).
 * grid_header_no_builtins.c sees it with GCC's floating-point builtins
 * poisoned. Prints nothing but the failures; status 1 on any. */
#include <tesmor_grid.h>

#include <stdio.h>
#include <string.h>

/* grid_header_no_builtins.c */
double no_caps_without_builtins(void);

static int failures;

static void expect(int ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "grid_header_c99: %s\n", what);
    ++failures;
  }
}

int main(void) {
  const double no_caps = TESMOR_GRID_NO_CAPS;
  const double no_caps_elsewhere = no_caps_without_builtins();
  int32_t out[4] = {-1, -1, -1, -1};
  char version[32];

  expect(no_caps != no_caps, "TESMOR_GRID_NO_CAPS is not a NaN");
  expect(no_caps_elsewhere != no_caps_elsewhere,
         "TESMOR_GRID_NO_CAPS is not a NaN without GCC's builtins");

  /* The point (135, 15) on the raw grid of order 2: column 2 (90 to 180),
   * band 1 (0 < lat <= 30), so sector 2n * 1 + 2 = 6. */
  expect(tesmor_grid_cone_sectors(135.0, 15.0, 0.0, TESMOR_GRID_NO_CAPS, 2, out, 4) == 1 &&
             out[0] == 6,
         "the point (135, 15) on the raw grid of order 2 is not in sector 6 alone");
  expect(TESMOR_MAX_ORDER == 23170, "TESMOR_MAX_ORDER is not 23170");
  expect(tesmor_grid_cone_sectors(0.0, 0.0, 0.0, 0.0, TESMOR_MAX_ORDER + 1, NULL, 0) ==
             TESMOR_GRID_EORDER,
         "an order past TESMOR_MAX_ORDER is not TESMOR_GRID_EORDER");

  snprintf(version, sizeof version, "%d.%d.%d", TESMOR_VERSION_MAJOR, TESMOR_VERSION_MINOR,
           TESMOR_VERSION_PATCH);
  expect(strcmp(version, TESMOR_VERSION_STRING) == 0,
         "TESMOR_VERSION_STRING is not MAJOR.MINOR.PATCH");
  expect(strcmp(TESMOR_VERSION_STRING, TESMOR_PROJECT_VERSION) == 0,
         "TESMOR_VERSION_STRING is not the project's version");
  expect(strcmp(tesmor_grid_version(), TESMOR_VERSION_STRING) == 0,
         "tesmor_grid_version() is not TESMOR_VERSION_STRING");
  return failures ? 1 : 0;
}
