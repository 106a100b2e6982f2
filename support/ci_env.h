// SPDX-License-Identifier: MIT
// Whether the tests run under CI (CI=true). There, tests that would skip for
// want of an OpenGL context or a display must fail instead.
#ifndef TESMOR_SUPPORT_CI_ENV_H
#define TESMOR_SUPPORT_CI_ENV_H

#include <cstdlib>
#include <cstring>

namespace tesmor_support {

inline bool running_under_ci() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::strcmp(ci, "true") == 0;
}

}  // namespace tesmor_support

#endif  // TESMOR_SUPPORT_CI_ENV_H
