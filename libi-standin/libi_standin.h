// SPDX-License-Identifier: MIT
/* Embedding side of the stand-in script library: what a host program uses to
 * make a script state, load modules into it and call registered functions.
 * Modules use only libi.h. Each state is independent and belongs to one
 * thread at a time; different states may be used on different threads. */
#ifndef IHOST_H
#define IHOST_H

#include <stddef.h>
#include <stdint.h>

#include "libi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One argument of a script call. */
typedef enum ihost_kind {
  IHOST_NIL = 0,    /* an explicit "nothing" */
  IHOST_NUMBER = 1, /* a double */
  IHOST_STRING = 2  /* a NUL-terminated string, owned by the caller */
} ihost_kind;

typedef struct ihost_value {
  ihost_kind kind;
  double number;
  const char* string;
} ihost_value;

/* A registered function, found once and called many times. */
typedef struct ihost_function {
  i_CFunction func;
  const char* qualified_name; /* "library.name", owned by the state */
} ihost_function;

/* A new, empty state, or NULL when out of memory. */
i_State* ihost_new(void);

/* Frees the state and closes the modules it loaded. NULL is allowed. */
void ihost_free(i_State* state);

/* Opens the module file at `path`, finds its open function iopen_<base name>
 * (the file name up to its first dot: libtesmor.so.1 gives iopen_libtesmor)
 * and calls it. Returns 0 on success; otherwise -1, with the reason in
 * ihost_error. */
int ihost_load(i_State* state, const char* path);

/* Runs a C open function directly, as if it came from a loaded module. */
int ihost_open_library(i_State* state, i_CFunction open_function);

/* Looks up library.name. Returns 0 and fills *out, or -1 (see ihost_error). */
int ihost_find(i_State* state, const char* library, const char* name, ihost_function* out);

/* Calls a function with `count` arguments. Returns the number of results it
 * pushed, or -1 after a script error (see ihost_error); a function whose
 * returned count differs from what it pushed is an error too. Results stay valid
 * until the next call on the state. */
int ihost_call(i_State* state, const ihost_function* function, const ihost_value* args,
               size_t count);

/* ihost_find and ihost_call in one. */
int ihost_call_by_name(i_State* state, const char* library, const char* name,
                       const ihost_value* args, size_t count);

/* The results of the last successful call. */
size_t ihost_result_count(const i_State* state);
const double* ihost_results(const i_State* state);

/* The message of the last failure, "" if none. Valid until the next call. */
const char* ihost_error(const i_State* state);

/* Names registered under `library`, in ascending order: writes up to
 * `capacity` pointers (owned by the state) and returns how many exist. */
size_t ihost_names(const i_State* state, const char* library, const char** names, size_t capacity);

/* Tracing, for tests of bindings: when enabled, every iI_checknum,
 * iI_checkint and ci_pushnum of the last call is recorded in order. */
typedef enum ihost_event_kind {
  IHOST_EVENT_CHECKNUM = 1,
  IHOST_EVENT_CHECKINT = 2,
  IHOST_EVENT_PUSHNUM = 3
} ihost_event_kind;

typedef struct ihost_event {
  ihost_event_kind kind;
  int32_t position; /* for checks */
  double value;     /* for pushes */
} ihost_event;

void ihost_set_tracing(i_State* state, int enabled);

/* Copies up to `capacity` events of the last call; returns how many exist. */
size_t ihost_trace(const i_State* state, ihost_event* events, size_t capacity);

/* Small helpers for building argument lists. */
static inline ihost_value ihost_number(double value) {
  ihost_value v;
  v.kind = IHOST_NUMBER;
  v.number = value;
  v.string = NULL;
  return v;
}
static inline ihost_value ihost_string(const char* text) {
  ihost_value v;
  v.kind = IHOST_STRING;
  v.number = 0.0;
  v.string = text;
  return v;
}
static inline ihost_value ihost_nil(void) {
  ihost_value v;
  v.kind = IHOST_NIL;
  v.number = 0.0;
  v.string = NULL;
  return v;
}

#ifdef __cplusplus
}
#endif

#endif /* IHOST_H */
