// SPDX-License-Identifier: MIT
// Stand-in for the host's script library: script states, the four calls a
// module uses, a module loader and a way to call registered functions.
//
// A failed argument check is a script error that ends the running call: the
// check does not return, it jumps back to the ihost_call that started the
// call, as a C host does. No frame between the two may hold anything with a
// destructor, which is why messages are built before the jump in frames
// that have already ended.
#include <dlfcn.h>

#include <charconv>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "libi.h"
#include "libi_standin.h"
#include "module_file_check.h"

namespace {

struct Entry {
  i_CFunction func;
  std::string qualified_name;
};

using Library = std::map<std::string, Entry, std::less<>>;

}  // namespace

struct i_State {
  std::map<std::string, Library, std::less<>> libraries;
  std::vector<void*> modules;  // dlopen handles, closed with the state

  // The running call.
  const ihost_value* args = nullptr;
  size_t arg_count = 0;
  const char* running = nullptr;  // qualified name, for messages
  std::vector<double> results;
  std::jmp_buf on_error;
  bool in_call = false;

  std::string error;

  // Optional record of every check and push, for tests of bindings.
  bool tracing = false;
  std::vector<ihost_event> trace;
};

namespace {

// Shortest text that reads back to the same double.
void format_number(double value, char* out, size_t size) {
  auto res = std::to_chars(out, out + size - 1, value);
  *res.ptr = '\0';
}

// Describes what a script passed at a position, for error messages.
void describe_argument(const i_State* state, int32_t position, char* out, size_t size) {
  if (position < 1 || static_cast<size_t>(position) > state->arg_count) {
    std::snprintf(out, size, "none was given");
    return;
  }
  const ihost_value& v = state->args[position - 1];
  switch (v.kind) {
    case IHOST_NUMBER: {
      char num[32];
      format_number(v.number, num, sizeof num);
      std::snprintf(out, size, "%s was given", num);
      return;
    }
    case IHOST_STRING: {
      // At most 32 bytes of the string, with every byte outside printable
      // ASCII shown as \xNN so that the message stays one plain line on any
      // terminal, whatever the string's encoding.
      const char* text = v.string ? v.string : "";
      const size_t len = std::strlen(text);
      char shown[32 * 4 + 1];
      size_t n = 0;
      for (size_t i = 0; i < len && i < 32; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c >= 0x7f) {
          std::snprintf(shown + n, sizeof shown - n, "\\x%02x", c);
          n += 4;
        } else {
          shown[n++] = static_cast<char>(c);
        }
      }
      shown[n] = '\0';
      std::snprintf(out, size, "the string \"%s%s\" was given", shown, len > 32 ? "..." : "");
      return;
    }
    case IHOST_NIL:
    default:
      std::snprintf(out, size, "nil was given");
      return;
  }
}

// Writes the message of a failed check into the state. Returns before the
// caller jumps, so that nothing of this frame is left to destroy.
void record_argument_error(i_State* state, int32_t position, const char* expected) {
  char given[192];
  describe_argument(state, position, given, sizeof given);
  char message[384];
  std::snprintf(message, sizeof message, "%s: argument %d must be %s, but %s",
                state->running ? state->running : "?", static_cast<int>(position), expected, given);
  state->error.assign(message);
}

[[noreturn]] void fail_call(i_State* state) { std::longjmp(state->on_error, 1); }

const ihost_value* argument(const i_State* state, int32_t position) {
  if (position < 1 || static_cast<size_t>(position) > state->arg_count) {
    return nullptr;
  }
  return &state->args[position - 1];
}

}  // namespace

#pragma GCC visibility push(default)
extern "C" {

double iI_checknum(i_State* state, int32_t position) {
  if (state->tracing) state->trace.push_back({IHOST_EVENT_CHECKNUM, position, 0.0});
  const ihost_value* v = argument(state, position);
  if (v && v->kind == IHOST_NUMBER) return v->number;
  record_argument_error(state, position, "a number");
  fail_call(state);
}

int32_t iI_checkint(i_State* state, int32_t position) {
  if (state->tracing) state->trace.push_back({IHOST_EVENT_CHECKINT, position, 0.0});
  const ihost_value* v = argument(state, position);
  if (v && v->kind == IHOST_NUMBER) {
    const double d = v->number;
    if (d >= -2147483648.0 && d <= 2147483647.0 &&
        d == static_cast<double>(static_cast<int64_t>(d))) {
      return static_cast<int32_t>(d);
    }
  }
  record_argument_error(state, position, "a whole number from -2147483648 to 2147483647");
  fail_call(state);
}

void ci_pushnum(i_State* state, double value) {
  if (state->tracing) state->trace.push_back({IHOST_EVENT_PUSHNUM, 0, value});
  state->results.push_back(value);
}

void ihost_set_tracing(i_State* state, int enabled) {
  state->tracing = enabled != 0;
  state->trace.clear();
}

size_t ihost_trace(const i_State* state, ihost_event* events, size_t capacity) {
  for (size_t i = 0; i < state->trace.size() && i < capacity; ++i) {
    events[i] = state->trace[i];
  }
  return state->trace.size();
}

void iI_register(i_State* state, const char* libname, const iI_Reg* table) {
  if (!libname || !table) return;
  Library& lib = state->libraries[libname];
  for (const iI_Reg* row = table; row->name || row->func; ++row) {
    if (!row->name || !row->func) continue;
    Entry& e = lib[row->name];
    e.func = row->func;
    e.qualified_name = std::string(libname) + "." + row->name;
  }
}

i_State* ihost_new(void) {
  i_State* state = new (std::nothrow) i_State;
  if (state) state->results.reserve(8);
  return state;
}

void ihost_free(i_State* state) {
  if (!state) return;
  state->libraries.clear();
  for (void* handle : state->modules) dlclose(handle);
  delete state;
}

// Runs one script function with the given arguments. A failed argument
// check inside it jumps back here, so both ordinary calls and open
// functions end in this frame. Returns -1 after a script error (message in
// the state), 0 otherwise with the function's own count in *returned.
static int guarded_call(i_State* state, i_CFunction func, const char* name, const ihost_value* args,
                        size_t count, int32_t* returned) {
  if (state->in_call) {
    state->error = "a call is already running on this state";
    return -1;
  }
  state->error.clear();
  state->results.clear();
  if (state->tracing) state->trace.clear();
  state->args = args;
  state->arg_count = count;
  state->running = name;
  state->in_call = true;
  if (setjmp(state->on_error) != 0) {
    state->in_call = false;
    state->results.clear();
    state->args = nullptr;
    state->arg_count = 0;
    return -1;
  }
  *returned = func(state);
  state->in_call = false;
  state->args = nullptr;
  state->arg_count = 0;
  return 0;
}

// Runs a module's open function as a call without arguments, so that an
// argument check inside it fails the load instead of jumping into a frame
// that has already returned.
static int run_open_function(i_State* state, i_CFunction open_function, const char* name) {
  int32_t returned;
  const int status = guarded_call(state, open_function, name, nullptr, 0, &returned);
  state->results.clear();
  return status;
}

int ihost_open_library(i_State* state, i_CFunction open_function) {
  state->error.clear();
  if (!open_function) {
    state->error = "no open function";
    return -1;
  }
  return run_open_function(state, open_function, "open function");
}

int ihost_load(i_State* state, const char* path) {
  state->error.clear();
  if (!path || !*path) {
    state->error = "no module file given";
    return -1;
  }
  // The open function is named after the file's base name: the file name
  // without its directory, up to its first dot.
  const char* base = std::strrchr(path, '/');
  base = base ? base + 1 : path;
  const size_t base_len = std::strcspn(base, ".");
  if (base_len == 0) {
    state->error = std::string("cannot derive a module name from '") + path + "'";
    return -1;
  }
  const std::string open_name = "iopen_" + std::string(base, base_len);

  // A path is checked before the system loader, which trusts the file's
  // structure, maps it; a bare name is the loader's to search for.
  std::string why;
  if (std::strchr(path, '/') && !libi_standin::check_module_file(path, why)) {
    state->error = std::string("cannot load module '") + path + "': " + why;
    return -1;
  }

  void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    state->error =
        std::string("cannot load module '") + path + "': " + (why ? why : "unknown error");
    return -1;
  }
  void* sym = dlsym(handle, open_name.c_str());
  if (!sym) {
    dlclose(handle);
    state->error = std::string("module '") + path + "' has no open function " + open_name;
    return -1;
  }
  state->modules.push_back(handle);
  i_CFunction open_function;
  static_assert(sizeof open_function == sizeof sym);
  std::memcpy(&open_function, &sym, sizeof sym);
  return run_open_function(state, open_function, open_name.c_str());
}

int ihost_find(i_State* state, const char* library, const char* name, ihost_function* out) {
  state->error.clear();
  // A null name is looked up, and reported, as the empty name.
  const char* lib_name = library ? library : "";
  const char* fn_name = name ? name : "";
  auto lib = state->libraries.find(std::string_view(lib_name));
  if (lib == state->libraries.end()) {
    state->error = std::string("no library '") + lib_name + "'";
    return -1;
  }
  auto fn = lib->second.find(std::string_view(fn_name));
  if (fn == lib->second.end()) {
    state->error = std::string("no function '") + fn_name + "' in library '" + lib_name + "'";
    return -1;
  }
  out->func = fn->second.func;
  out->qualified_name = fn->second.qualified_name.c_str();
  return 0;
}

int ihost_call(i_State* state, const ihost_function* function, const ihost_value* args,
               size_t count) {
  int32_t returned;
  if (guarded_call(state, function->func, function->qualified_name, args, count, &returned) != 0) {
    return -1;
  }
  if (returned < 0 || static_cast<size_t>(returned) != state->results.size()) {
    char message[160];
    std::snprintf(message, sizeof message, "%s returned %d but pushed %zu results",
                  function->qualified_name, static_cast<int>(returned), state->results.size());
    state->error.assign(message);
    state->results.clear();
    return -1;
  }
  return static_cast<int>(returned);
}

int ihost_call_by_name(i_State* state, const char* library, const char* name,
                       const ihost_value* args, size_t count) {
  ihost_function fn;
  if (ihost_find(state, library, name, &fn) != 0) return -1;
  return ihost_call(state, &fn, args, count);
}

size_t ihost_result_count(const i_State* state) { return state->results.size(); }

const double* ihost_results(const i_State* state) { return state->results.data(); }

const char* ihost_error(const i_State* state) { return state->error.c_str(); }

size_t ihost_names(const i_State* state, const char* library, const char** names, size_t capacity) {
  auto lib = state->libraries.find(std::string_view(library ? library : ""));
  if (lib == state->libraries.end()) return 0;
  size_t i = 0;
  for (const auto& [name, entry] : lib->second) {
    if (i < capacity) names[i] = name.c_str();
    ++i;
  }
  return i;
}

}  // extern "C"
#pragma GCC visibility pop
