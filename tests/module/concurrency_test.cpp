// SPDX-License-Identifier: MIT
// Many threads at once call every native function and every script binding
// on one shared table of inputs, each thread with a script state of its own;
// every result must be bit for bit the one a single thread gets.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <latch>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "gl_recorder.h"
#include "libi_standin.h"
#include "math_constants.h"
#include "tesmor.h"

namespace {

// Builds one fixed table of calls, runs it on a single thread to get reference outcomes, then
// replays it on many threads and compares each outcome with the reference at the same index. A
// call goes through run, which clears the recorder, dispatches on the item's op and gathers
// results, error text and OpenGL calls. The table and the reference are finished before the first
// worker starts and are only read afterwards, so they need no lock. What a worker writes is its
// own: a script state, the handles found in it and one report, which the main thread reads after
// joining.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
using tesmor_support::kPi;

enum class Op {
  kStereo,
  kGetraws,
  kGetsect,
  kGetcol,
  kGetrow,
  kRound,
  kSquare,
  kRectangle,
  kScript,
};

// One call. Native calls read `num` and `ints`; script calls pass `args` to
// tesmor.<script>.
struct Item {
  Op op = Op::kStereo;
  // Seven slots because tesmor_stereo takes the most numbers; the other native calls that take
  // doubles read a prefix.
  double num[7] = {};
  // The sector calls read only an order, from the first slot; kGetcol and kGetrow read an index
  // there and the order from the second.
  int32_t ints[2] = {};
  const char* script = nullptr;
  std::vector<ihost_value> args;
};

// Everything a call shows: the bit patterns of its results, the error of a
// failed script call, and the OpenGL calls it made on the calling thread.
struct Outcome {
  // Stays empty for the native quads and for a failed script call, which show their outcome
  // through gl and error instead.
  std::vector<uint64_t> bits;
  std::string error;
  std::vector<gl_recorder::GlCall> gl;
  bool operator==(const Outcome&) const = default;
};

// NaN never equals itself and 0.0 equals -0.0, so results are compared as bit patterns: a repeated
// NaN matches, and a changed sign of zero shows.
uint64_t bits_of(double v) {
  uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// Going through uint32_t stops sign extension: -1 becomes 0x00000000FFFFFFFF.
uint64_t bits_of_int(int32_t v) { return static_cast<uint64_t>(static_cast<uint32_t>(v)); }

// A small deterministic generator for picking inputs from the tables below.
struct Picker {
  uint64_t state;
  template <typename T, size_t N>
  T pick(const T (&table)[N]) {
    // Unsigned overflow wraps modulo 2^64, which the generator relies on. The index comes from the
    // upper 31 bits because the low bits of such a generator repeat after short periods. Each pick
    // advances the state, so an added or removed pick changes all later inputs.
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return table[(state >> 33) % N];
  }
};

std::vector<Item> shared_inputs() {
  const double radians[] = {0.0,  -0.0,   0.1, kPi / 4,  kPi / 2, -kPi / 2, kPi,
                            -kPi, 1e-300, 7.0, -123.456, 1e300,   kNan,     kInf};
  const double fovs[] = {kPi / 2, 0.0, 2 * kPi, 1.0, -1.0, kNan};
  const double planes[] = {400.0, 300.0, 0.0, -1.0, 1e308, kInf};
  const double degrees[] = {0.0,   -0.0, 45.0, 90.0,   359.9, 360.0, -10.0,
                            -90.0, 30.0, 1e10, -1e300, kNan,  kInf,  -kInf};
  // getraws and getsect also get orders of zero, below zero and one past the maximum; getcol and
  // getrow draw theirs from valid_orders.
  const int32_t orders[] = {1, 2,  3,         7,        TESMOR_MAX_ORDER, TESMOR_MAX_ORDER + 1,
                            0, -1, INT32_MIN, INT32_MAX};
  const int32_t valid_orders[] = {1, 2, 3, 7, 1000, TESMOR_MAX_ORDER};
  const int32_t indexes[] = {0, 1, 4, 5, 17, -1, -4, INT32_MIN, INT32_MAX, 2147395601};
  const double places[] = {0.0, 2.0, 4.0, -1.0, 0.5, 400.0, -400.0, kNan};
  const double sizes[] = {1.0, 0.0, -2.5, 1e300, kNan, kInf};
  const double angles[] = {0.0, 90.0, 180.0, 360.0, -360.0, 33.3, 1e20, kNan};

  std::vector<Item> items;
  Picker p{12345};
  for (int i = 0; i < 120; ++i) {
    Item it;
    it.op = Op::kStereo;
    for (int k = 0; k < 4; ++k) it.num[k] = p.pick(radians);
    it.num[4] = p.pick(fovs);
    it.num[5] = p.pick(planes);
    it.num[6] = p.pick(planes);
    items.push_back(it);
  }
  for (int i = 0; i < 60; ++i) {
    Item raws;
    raws.op = Op::kGetraws;
    raws.num[0] = p.pick(degrees);
    raws.num[1] = p.pick(degrees);
    raws.ints[0] = p.pick(orders);
    items.push_back(raws);

    Item sect;
    sect.op = Op::kGetsect;
    sect.num[0] = p.pick(degrees);
    sect.num[1] = p.pick(degrees);
    sect.num[2] = p.pick(degrees);
    sect.ints[0] = p.pick(orders);
    items.push_back(sect);

    Item col;
    col.op = Op::kGetcol;
    col.ints[0] = p.pick(indexes);
    col.ints[1] = p.pick(valid_orders);
    items.push_back(col);
    // Copying col gives both functions the same index and order.
    Item row = col;
    row.op = Op::kGetrow;
    items.push_back(row);

    Item round;
    round.op = Op::kRound;
    round.num[0] = p.pick(degrees);
    round.num[1] = p.pick(places);
    items.push_back(round);
  }
  for (int i = 0; i < 30; ++i) {
    Item sq;
    sq.op = Op::kSquare;
    sq.num[0] = p.pick(planes);
    sq.num[1] = p.pick(planes);
    sq.num[2] = p.pick(sizes);
    items.push_back(sq);

    Item rect;
    rect.op = Op::kRectangle;
    rect.num[0] = p.pick(planes);
    rect.num[1] = p.pick(planes);
    rect.num[2] = p.pick(sizes);
    rect.num[3] = p.pick(sizes);
    rect.num[4] = p.pick(angles);
    items.push_back(rect);
  }

  // Script calls: every binding with good arguments, extra ones, and bad
  // ones that end the call inside the host's check.
  const struct {
    const char* name;
    size_t positions;
  } kBindings[] = {{"getraws", 3}, {"getsect", 4}, {"rectangle", 5}, {"square", 3}, {"stereo", 7}};
  const double script_numbers[] = {0.0, 45.0, -80.0, 75.0, 2.0, 90.0, 400.0, 300.0, kNan};
  for (int i = 0; i < 40; ++i) {
    for (const auto& b : kBindings) {
      Item it;
      it.op = Op::kScript;
      it.script = b.name;
      // The state left by the last pick chooses the shape: 0 drops the last argument, 1 adds two,
      // 2 and 3 spoil one, 4 and 5 leave the count and types good.
      const uint64_t shape = p.state % 6;
      const size_t count = shape == 0   ? b.positions - 1
                           : shape == 1 ? b.positions + 2
                                        : b.positions;
      for (size_t k = 0; k < count; ++k) it.args.push_back(ihost_number(p.pick(script_numbers)));
      // The order sits at the last position of the sector functions.
      if (b.name[0] == 'g' && count >= b.positions) it.args[b.positions - 1] = ihost_number(2);
      // Spoiling comes last, so it can also replace the order set above. For these shapes count
      // equals positions, so the bad value lands on an argument the binding takes, not on an
      // ignored extra.
      if (shape == 2) it.args[(p.state >> 20) % count] = ihost_string("junk");
      if (shape == 3) it.args[(p.state >> 24) % count] = ihost_nil();
      items.push_back(it);
    }
  }
  return items;
}

// The functions of one state, found once.
struct Bindings {
  // Handles are looked up in one particular state, hence one Bindings for each state.
  ihost_function fn[5];
  static constexpr const char* kNames[5] = {"getraws", "getsect", "rectangle", "square", "stereo"};

  bool find(i_State* state) {
    for (int i = 0; i < 5; ++i) {
      if (ihost_find(state, "tesmor", kNames[i], &fn[i]) != 0) return false;
    }
    return true;
  }
  // Compares text, not pointers. run passes the result on unchecked, so an item's script must be
  // one of kNames.
  const ihost_function* get(const char* name) const {
    for (int i = 0; i < 5; ++i) {
      if (std::strcmp(kNames[i], name) == 0) return &fn[i];
    }
    return nullptr;
  }
};

Outcome run(const Item& it, i_State* state, const Bindings& bindings) {
  Outcome out;
  // Without this, out.gl would also hold the calls of earlier items on this thread.
  gl_recorder::clear();
  const double* n = it.num;
  switch (it.op) {
    case Op::kStereo: {
      double x;
      double y;
      // x and y start uninitialised, so the comparison relies on tesmor_stereo writing both for
      // every input, NaN included.
      tesmor_stereo(n[0], n[1], n[2], n[3], n[4], n[5], n[6], &x, &y);
      out.bits = {bits_of(x), bits_of(y)};
      break;
    }
    case Op::kGetraws:
      out.bits = {bits_of_int(tesmor_getraws(n[0], n[1], it.ints[0]))};
      break;
    case Op::kGetsect:
      out.bits = {bits_of_int(tesmor_getsect(n[0], n[1], n[2], it.ints[0]))};
      break;
    case Op::kGetcol:
      out.bits = {bits_of_int(tesmor_getcol(it.ints[0], it.ints[1]))};
      break;
    case Op::kGetrow:
      out.bits = {bits_of_int(tesmor_getrow(it.ints[0], it.ints[1]))};
      break;
    case Op::kRound:
      out.bits = {bits_of(tesmor_round(n[0], n[1]))};
      break;
    case Op::kSquare:
      tesmor_square(n[0], n[1], n[2]);
      break;
    case Op::kRectangle:
      tesmor_rectangle(n[0], n[1], n[2], n[3], n[4]);
      break;
    case Op::kScript: {
      const int count = ihost_call(state, bindings.get(it.script), it.args.data(), it.args.size());
      // A negative count marks failure. Text and results are copied out at once, so an Outcome
      // stays usable after ihost_free.
      if (count < 0) {
        out.error = ihost_error(state);
      } else {
        for (int i = 0; i < count; ++i) out.bits.push_back(bits_of(ihost_results(state)[i]));
      }
      break;
    }
  }
  out.gl = gl_recorder::calls();
  return out;
}

struct ThreadReport {
  std::string setup_error;
  size_t calls = 0;
  size_t mismatches = 0;
  std::string first_mismatch;
};

TEST(Concurrency, EveryFunctionAndBindingGivesTheSingleThreadedResults) {
  const std::vector<Item> items = shared_inputs();

  // The reference, on one thread alone.
  i_State* state = ihost_new();
  ASSERT_NE(state, nullptr);
  ASSERT_EQ(ihost_load(state, TESMOR_MODULE_PATH), 0) << ihost_error(state);
  Bindings bindings;
  ASSERT_TRUE(bindings.find(state)) << ihost_error(state);
  std::vector<Outcome> reference;
  for (const Item& it : items) reference.push_back(run(it, state, bindings));
  ihost_free(state);

  // The reference itself must show the drawing calls and both kinds of
  // script outcome, or the comparison below would prove little.
  size_t drawn = 0, failed = 0, succeeded = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    if (!reference[i].gl.empty()) ++drawn;
    if (items[i].op == Op::kScript) (reference[i].error.empty() ? succeeded : failed)++;
  }
  // The table holds 60 native quads, so they alone cannot pass this: script calls have to draw as
  // well.
  EXPECT_GT(drawn, 60u);
  EXPECT_GT(failed, 20u);
  EXPECT_GT(succeeded, 20u);

  // hardware_concurrency may return 0 when the number is unknown; the floor of 8 covers that and
  // keeps several threads running on small machines.
  const unsigned kThreads = std::max(8u, std::thread::hardware_concurrency());
  constexpr int kRounds = 16;
  // Sized before the threads start and not resized, so each worker's reference to its own element
  // stays valid.
  std::vector<ThreadReport> reports(kThreads);
  // The count must equal the number of workers, since each one waits until all have arrived.
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it; everything else is captured by reference
    // and must outlive the workers, which the join below ensures.
    threads.emplace_back([&, t] {
      ThreadReport& report = reports[t];
      // Each thread makes and loads its own state, all at the same time.
      start.arrive_and_wait();
      i_State* own = ihost_new();
      if (!own || ihost_load(own, TESMOR_MODULE_PATH) != 0) {
        report.setup_error = own ? ihost_error(own) : "out of memory";
        ihost_free(own);
        return;
      }
      Bindings own_bindings;
      if (!own_bindings.find(own)) {
        report.setup_error = ihost_error(own);
        ihost_free(own);
        return;
      }
      // Threads start at different places of the table so that different
      // functions overlap.
      const size_t offset = t * items.size() / kThreads;
      for (int r = 0; r < kRounds; ++r) {
        for (size_t k = 0; k < items.size(); ++k) {
          // With 8 threads and 680 items the offsets are 0, 85, 170 and so on. The last thread
          // starts at 595 and wraps to item 0 at k = 85, so each round still covers the whole
          // table.
          const size_t i = (offset + k) % items.size();
          const Outcome got = run(items[i], own, own_bindings);
          ++report.calls;
          if (!(got == reference[i])) {
            // Counts every mismatch but describes just the first. When no error text follows, the
            // difference lies in the result bits or the OpenGL calls.
            if (report.mismatches++ == 0) {
              std::ostringstream os;
              os << "item " << i << " (round " << r << ")";
              if (got.error != reference[i].error) os << ": error '" << got.error << "'";
              report.first_mismatch = os.str();
            }
          }
        }
      }
      ihost_free(own);
    });
  }
  for (std::thread& th : threads) th.join();

  for (unsigned t = 0; t < kThreads; ++t) {
    EXPECT_EQ(reports[t].setup_error, "") << "thread " << t;
    // 16 rounds of 680 items make 10880 calls; a worker that left early during setup falls short
    // and fails here too.
    EXPECT_EQ(reports[t].calls, kRounds * items.size()) << "thread " << t;
    EXPECT_EQ(reports[t].mismatches, 0u)
        << "thread " << t << ", first at " << reports[t].first_mismatch;
  }
}

}  // namespace
