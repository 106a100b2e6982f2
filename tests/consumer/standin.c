// SPDX-License-Identifier: MIT
/* Links only the installed stand-in host, from C99, as a host-only install
 * allows: registers a script library of its own through the four host calls
 * and calls it by name, once with a good and once with a bad argument. The
 * stand-in's headers must compile on their own. */
#include <stdio.h>
#include <string.h>

#include <tesmor/libi_standin.h>

static int32_t twice(i_State* state) {
  ci_pushnum(state, 2.0 * iI_checknum(state, 1));
  return 1;
}

static const iI_Reg demo_functions[] = {{"twice", twice}, {NULL, NULL}};

static int32_t open_demo(i_State* state) {
  iI_register(state, "demo", demo_functions);
  return 1;
}

static int failures;

static void expect(int ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "standin.c: %s\n", what);
    ++failures;
  }
}

int main(void) {
  i_State* state = ihost_new();
  if (!state) return 1;
  expect(ihost_open_library(state, open_demo) == 0, "the open function was not run");

  const ihost_value good[] = {ihost_number(21)};
  expect(ihost_call_by_name(state, "demo", "twice", good, 1) == 1, "demo.twice gave no result");
  expect(ihost_result_count(state) == 1 && ihost_results(state)[0] == 42.0,
         "demo.twice(21) is not 42");

  const ihost_value bad[] = {ihost_string("x")};
  expect(ihost_call_by_name(state, "demo", "twice", bad, 1) == -1,
         "a string passed as a number was not a script error");
  expect(strlen(ihost_error(state)) > 0, "the script error has no message");

  ihost_free(state);
  if (failures) return 1;
  puts("standin.c: ok");
  return 0;
}
