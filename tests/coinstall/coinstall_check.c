// SPDX-License-Identifier: MIT
/* A program linked with the minimal host library libi.so.1 from the system
 * library folder: loads the installed module by its file name, opens it with
 * the minimal host's state and calls tesmor.stereo. It passes only if the
 * module's host calls land in the minimal host (which counts them and alone
 * answers minihost_name) and the stand-in libi.so.1 is not loaded at all. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <link.h>
#include <stdio.h>
#include <string.h>

#include "minihost.h"

static int failures;

static void expect(int ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "coinstall_check: %s\n", what);
    ++failures;
  }
}

/* The file a symbol's address lies in. */
static const char* file_of(const void* address) {
  Dl_info info;
  return dladdr(address, &info) && info.dli_fname ? info.dli_fname : "";
}

static int find_standin(struct dl_phdr_info* info, size_t size, void* found) {
  (void)size;
  if (strstr(info->dlpi_name, "/tesmor/libi.so")) *(const char**)found = info->dlpi_name;
  return 0;
}

int main(void) {
  expect(strcmp(minihost_name(), "minihost") == 0, "not linked with the minimal host");
  const char* host_file = file_of(dlsym(RTLD_DEFAULT, "minihost_name"));

  void* module = dlopen("libtesmor.so.1", RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    fprintf(stderr, "coinstall_check: %s\n", dlerror());
    return 1;
  }
  typedef int32_t (*open_function)(i_State*);
  open_function open_module;
  *(void**)&open_module = dlsym(module, "iopen_libtesmor");
  expect(open_module != NULL, "no iopen_libtesmor in the module");
  if (!open_module) return 1;

  i_State* state = minihost_state();
  expect(open_module(state) == 1, "iopen_libtesmor did not return 1");
  const char* registered = minihost_registered(state);
  expect(registered && strcmp(registered, "tesmor") == 0,
         "the module did not register \"tesmor\" with the minimal host");

  const double args[7] = {45, 0, 0, 0, 90, 400, 300};
  const double* xy = NULL;
  const int n = minihost_call(state, "stereo", args, 7, &xy);
  expect(n == 2 && xy[0] > 800 - 1e-9 && xy[0] < 800 + 1e-9 && xy[1] > 300 - 1e-9 &&
             xy[1] < 300 + 1e-9,
         "tesmor.stereo(45, 0, 0, 0, 90, 400, 300) through the minimal host is not 800, 300");
  /* One registration, seven argument checks and two pushes. */
  expect(minihost_host_calls(state) == 10,
         "the module's host calls did not reach the minimal host");

  /* The module's own references to the host calls resolve to the same file. */
  const char* module_binds_to = file_of(dlsym(module, "iI_checknum"));
  expect(strcmp(module_binds_to, host_file) == 0, "the module binds iI_checknum elsewhere");
  const char* standin = NULL;
  dl_iterate_phdr(find_standin, &standin);
  expect(standin == NULL, "the stand-in libi.so.1 was loaded");

  if (failures) return 1;
  printf("coinstall_check: the module's host calls went to %s\n", host_file);
  return 0;
}
