// SPDX-License-Identifier: MIT
// Pi and its multiples for the tests, tools, benchmarks and examples: the
// module's own definition, under the support code's namespace.
#ifndef TESMOR_SUPPORT_MATH_CONSTANTS_H
#define TESMOR_SUPPORT_MATH_CONSTANTS_H

#include "pi.h"

namespace tesmor_support {

using tesmor::kHalfPi;
using tesmor::kPi;
using tesmor::kTwoPi;

}  // namespace tesmor_support

#endif  // TESMOR_SUPPORT_MATH_CONSTANTS_H
