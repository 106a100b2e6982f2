// SPDX-License-Identifier: MIT
// A library loaded at run time whose only reference to a heap block is a
// thread-local variable, as Mesa's LLVM keeps some of its state: the leak
// check must count that block as reachable.
#include <cstdlib>

namespace {
thread_local void* held_block = nullptr;
}

extern "C" __attribute__((visibility("default"))) void tesmor_hold_in_dynamic_tls() {
  held_block = std::malloc(1234);
}
