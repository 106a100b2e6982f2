// SPDX-License-Identifier: MIT
/* The four calls of the host's script library that a module uses, and the
 * types that pass through them. A module includes this header and links
 * against the host's library; it never looks inside the script state. */
#ifndef LIBI_H
#define LIBI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The host's state for one running script: opaque to modules. */
typedef struct i_State i_State;

/* A script function: takes the state, returns how many results it pushed. */
typedef int32_t (*i_CFunction)(i_State* state);

/* One row of a registration table; a table ends with a row of two nulls. */
typedef struct iI_Reg {
  const char* name;
  i_CFunction func;
} iI_Reg;

/* Returns argument `position` (1 is the first) of the running call as a
 * double. A missing or non-numeric argument is a script error: the call ends
 * there and this function does not return. */
double iI_checknum(i_State* state, int32_t position);

/* Returns argument `position` as a 32-bit integer. The argument must be a
 * whole number in [-2147483648, 2147483647]; anything else is a script error
 * and this function does not return. */
int32_t iI_checkint(i_State* state, int32_t position);

/* Appends `value` to the results of the running script function. */
void ci_pushnum(i_State* state, double value);

/* Makes every row of `table` callable from scripts as libname.name. */
void iI_register(i_State* state, const char* libname, const iI_Reg* table);

#ifdef __cplusplus
}
#endif

#endif /* LIBI_H */
