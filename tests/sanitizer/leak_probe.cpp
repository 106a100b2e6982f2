// SPDX-License-Identifier: MIT
// Runs under the sanitizer settings of the test suite and shows that its
// leak check is live: with "leak" it loses a block and must be reported;
// without, the only block it keeps is held in dynamic thread-local storage
// of a library it loaded (argv[1]), and nothing may be reported.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
// Out of line, so that the compiler cannot drop the allocation.
__attribute__((noinline)) void lose_a_block() {
  void* volatile block = std::malloc(777);
  std::fprintf(stderr, "losing a block of 777 bytes at %p\n", block);
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: tesmor_leak_probe LIBRARY [leak]\n");
    return 2;
  }
  void* library = dlopen(argv[1], RTLD_NOW);
  if (library == nullptr) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 2;
  }
  auto hold = reinterpret_cast<void (*)()>(dlsym(library, "tesmor_hold_in_dynamic_tls"));
  if (hold == nullptr) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 2;
  }
  hold();
  if (argc > 2 && std::strcmp(argv[2], "leak") == 0) lose_a_block();
  return 0;
}
