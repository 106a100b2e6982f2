// SPDX-License-Identifier: MIT
/* tesmor_grid.h as a C99 compiler without GCC's builtins takes it: the
 * standard headers come first, then every GCC builtin that spells a
 * floating-point constant is poisoned, so a header constant made of one
 * fails to compile. Its constants must come from the standard headers. */
#include <math.h>
#include <stdint.h>

#pragma GCC poison __builtin_nan __builtin_nanf __builtin_nanl __builtin_inf __builtin_inff
#pragma GCC poison __builtin_infl __builtin_huge_val __builtin_huge_valf __builtin_huge_vall

#include <tesmor_grid.h>

double no_caps_without_builtins(void);

double no_caps_without_builtins(void) { return TESMOR_GRID_NO_CAPS; }
