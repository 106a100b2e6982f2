// SPDX-License-Identifier: MIT
/* Links the installed libtesmor from C99 and calls one function of each
 * kind: rounding, the projection, the sector grid and a drawing function.
 * The program defines the four OpenGL entry points itself and exports them
 * (-rdynamic), so the module's drawing calls land in this recorder. The
 * version macros must agree with one another and, where the build names the
 * installed version in CONSUMER_VERSION, with it. */
#include <stdio.h>
#include <string.h>

#include <tesmor.h>
#include <tesmor/libi.h> /* must compile as C99 too */

enum { MAX_CALLS = 16 };

static unsigned begin_mode;
static int calls;
static double vertices[MAX_CALLS][2];
static int vertex_count;

void glBegin(unsigned mode) {
  begin_mode = mode;
  ++calls;
}
void glTexCoord2d(double s, double t) {
  (void)s;
  (void)t;
  ++calls;
}
void glVertex2d(double x, double y) {
  if (vertex_count < MAX_CALLS) {
    vertices[vertex_count][0] = x;
    vertices[vertex_count][1] = y;
  }
  ++vertex_count;
  ++calls;
}
void glEnd(void) { ++calls; }

static int failures;

static void expect(int ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "consumer.c: %s\n", what);
    ++failures;
  }
}

static int near(double a, double b) {
  const double d = a - b;
  return d < 1e-9 && d > -1e-9;
}

int main(void) {
  const double quarter_pi = 3.14159265358979323846 / 4.0;
  double x = 0.0;
  double y = 0.0;
  char version[32];

  snprintf(version, sizeof version, "%d.%d.%d", TESMOR_VERSION_MAJOR, TESMOR_VERSION_MINOR,
           TESMOR_VERSION_PATCH);
  expect(strcmp(version, TESMOR_VERSION_STRING) == 0,
         "TESMOR_VERSION_STRING is not TESMOR_VERSION_MAJOR.MINOR.PATCH");
#ifdef CONSUMER_VERSION
  expect(strcmp(TESMOR_VERSION_STRING, CONSUMER_VERSION) == 0,
         "TESMOR_VERSION_STRING is not the installed version");
#endif

  expect(tesmor_round(0.125, 2) == 0.13, "tesmor_round(0.125, 2) != 0.13");

  /* Half the field of view east of the centre lands on the right edge. */
  tesmor_stereo(quarter_pi, 0.0, 0.0, 0.0, 2.0 * quarter_pi, 400.0, 300.0, &x, &y);
  expect(near(x, 800.0) && near(y, 300.0), "tesmor_stereo: (pi/4, 0) not at (800, 300)");

  expect(tesmor_getsect(45.0, -80.0, 75.0, 2) == 17, "tesmor_getsect: south cap is not 17");
  expect(tesmor_getraws(200.0, -10.0, 2) == 11, "tesmor_getraws(200, -10, 2) != 11");
  expect(tesmor_getrow(17, 2) == 5, "tesmor_getrow(17, 2) != 5");

  tesmor_square(10.0, 20.0, 5.0);
  expect(calls == 10 && begin_mode == 7 && vertex_count == 4,
         "tesmor_square: not one GL_QUADS of ten calls");
  expect(vertex_count >= 1 && vertices[0][0] == 5.0 && vertices[0][1] == 25.0,
         "tesmor_square: first corner not at (5, 25)");

  if (failures) return 1;
  puts("consumer.c: ok");
  return 0;
}
