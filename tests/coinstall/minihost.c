// SPDX-License-Identifier: MIT
/* A minimal script host library with the SONAME libi.so.1, standing for a
 * real host's own library in the co-installation check. It implements the
 * four calls a module makes and answers minihost_* calls that only it has,
 * so that a test can tell which libi.so.1 a loaded module calls. One state,
 * one call at a time; no argument checking beyond what the check needs. */
#include "minihost.h"

#include <string.h>

struct i_State {
  const double* args;
  int32_t arg_count;
  double results[8];
  int32_t result_count;
  const char* libname;
  const iI_Reg* table;
  long host_calls; /* every call the module made into this library */
};

static struct i_State the_state;

i_State* minihost_state(void) { return &the_state; }

const char* minihost_name(void) { return "minihost"; }

long minihost_host_calls(const i_State* state) { return state->host_calls; }

const char* minihost_registered(const i_State* state) { return state->libname; }

int minihost_call(i_State* state, const char* name, const double* args, int32_t count,
                  const double** results) {
  if (!state->table) return -1;
  for (const iI_Reg* row = state->table; row->name; ++row) {
    if (strcmp(row->name, name) == 0) {
      state->args = args;
      state->arg_count = count;
      state->result_count = 0;
      const int32_t pushed = row->func(state);
      *results = state->results;
      return pushed == state->result_count ? pushed : -1;
    }
  }
  return -1;
}

double iI_checknum(i_State* state, int32_t position) {
  ++state->host_calls;
  return position >= 1 && position <= state->arg_count ? state->args[position - 1] : 0.0;
}

int32_t iI_checkint(i_State* state, int32_t position) {
  ++state->host_calls;
  return position >= 1 && position <= state->arg_count ? (int32_t)state->args[position - 1] : 0;
}

void ci_pushnum(i_State* state, double value) {
  ++state->host_calls;
  if (state->result_count < 8) state->results[state->result_count++] = value;
}

void iI_register(i_State* state, const char* libname, const iI_Reg* table) {
  ++state->host_calls;
  state->libname = libname;
  state->table = table;
}
