// SPDX-License-Identifier: MIT
// What the script fuzz targets share: a check that stops the run, and one
// script state with the module loaded, kept for the whole run (loading the
// module for every input would spend the time in the dynamic loader).
#ifndef TESMOR_FUZZ_FUZZ_STATE_H
#define TESMOR_FUZZ_FUZZ_STATE_H

#include <cstdlib>

#include "libi_standin.h"

namespace fuzz_state {

inline void require(bool ok) {
  if (!ok) std::abort();
}

inline i_State* loaded_state() {
  static i_State* state = [] {
    i_State* s = ihost_new();
    require(s != nullptr);
    require(ihost_load(s, TESMOR_MODULE_PATH) == 0);
    return s;
  }();
  return state;
}

}  // namespace fuzz_state

#endif  // TESMOR_FUZZ_FUZZ_STATE_H
