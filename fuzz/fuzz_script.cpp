// SPDX-License-Identifier: MIT
// Fuzzes the five script functions through the stand-in host: arbitrary
// argument lists, with arguments missing, not numbers, not whole, or extra.
// A call either fails in the host's check at the highest bad position it
// fetches, having drawn nothing, or succeeds with its documented number of
// results; extra arguments never change the results.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "fuzz_state.h"
#include "gl_recorder.h"
#include "libi_standin.h"

namespace {

using fuzz_state::loaded_state;
using fuzz_state::require;

struct Binding {
  const char* name;
  int32_t positions;     // fetched: 1 to positions
  int32_t int_position;  // fetched with the integer check, or 0
  int results;
  size_t gl_calls;
};

constexpr Binding kBindings[] = {
    {"getraws", 3, 3, 1, 0}, {"getsect", 4, 4, 1, 0}, {"rectangle", 5, 0, 0, 10},
    {"square", 3, 0, 0, 10}, {"stereo", 7, 0, 2, 0},
};

bool fetch_succeeds(const ihost_value* v, bool integer) {
  if (!v || v->kind != IHOST_NUMBER) return false;
  if (!integer) return true;
  const double d = v->number;
  return d >= -2147483648.0 && d <= 2147483647.0 && d == std::trunc(d);
}

std::vector<uint64_t> result_bits(i_State* state, int count) {
  std::vector<uint64_t> bits(static_cast<size_t>(count));
  if (count > 0) std::memcpy(bits.data(), ihost_results(state), bits.size() * sizeof(uint64_t));
  return bits;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  i_State* state = loaded_state();
  FuzzInput in(data, size);
  const Binding& b = kBindings[in.byte() % 5];
  const size_t count = in.byte() % 12;

  std::vector<std::string> strings;
  strings.reserve(count);
  std::vector<ihost_value> args;
  for (size_t i = 0; i < count; ++i) {
    switch (in.byte() % 4) {
      case 0:
        args.push_back(ihost_nil());
        break;
      case 1: {
        std::string s;
        for (uint8_t len = in.byte() % 40; len > 0; --len)
          s.push_back(static_cast<char>(in.byte()));
        strings.push_back(std::move(s));
        args.push_back(ihost_string(strings.back().c_str()));
        break;
      }
      case 2:
        args.push_back(ihost_number(static_cast<double>(in.integer())));
        break;
      default:
        args.push_back(ihost_number(in.real()));
        break;
    }
  }

  // The first failing fetch is the highest position that fails.
  int32_t bad = 0;
  for (int32_t p = b.positions; p >= 1 && bad == 0; --p) {
    const ihost_value* v = static_cast<size_t>(p) <= args.size() ? &args[p - 1] : nullptr;
    if (!fetch_succeeds(v, p == b.int_position)) bad = p;
  }

  gl_recorder::clear();
  const int got = ihost_call_by_name(state, "tesmor", b.name, args.data(), args.size());
  if (bad != 0) {
    require(got == -1);
    const std::string expected =
        std::string("tesmor.") + b.name + ": argument " + std::to_string(bad) + " must be ";
    require(std::string(ihost_error(state)).rfind(expected, 0) == 0);
    require(ihost_result_count(state) == 0);
    require(gl_recorder::calls().empty());
    return 0;
  }
  require(got == b.results);
  require(ihost_result_count(state) == static_cast<size_t>(b.results));
  require(gl_recorder::calls().size() == b.gl_calls);

  // Exactly the fetched arguments give the same results, bit for bit.
  if (args.size() > static_cast<size_t>(b.positions)) {
    const std::vector<uint64_t> with_extra = result_bits(state, got);
    const std::vector<gl_recorder::GlCall> drawn = gl_recorder::calls();
    gl_recorder::clear();
    require(ihost_call_by_name(state, "tesmor", b.name, args.data(),
                               static_cast<size_t>(b.positions)) == got);
    require(result_bits(state, got) == with_extra);
    require(gl_recorder::calls() == drawn);
  }
  return 0;
}
