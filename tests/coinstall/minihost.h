// SPDX-License-Identifier: MIT
/* What only the minimal host library answers, beside the four host calls of
 * libi.h. */
#ifndef MINIHOST_H
#define MINIHOST_H

#include "libi.h"

/* The library's one state. */
i_State* minihost_state(void);
/* "minihost": the answer no other libi.so.1 gives. */
const char* minihost_name(void);
/* How many of the four host calls the module made on the state. */
long minihost_host_calls(const i_State* state);
/* The library name the module registered, or NULL. */
const char* minihost_registered(const i_State* state);
/* Calls a registered function with `count` numbers; returns how many results
 * it pushed (in *results), or -1. */
int minihost_call(i_State* state, const char* name, const double* args, int32_t count,
                  const double** results);

#endif /* MINIHOST_H */
