// SPDX-License-Identifier: MIT
// Reads fuzz input bytes as the values the module's functions take. A tag
// byte before each value picks either one of the values that matter most
// (NaN, infinities, signed zeros, grid edges, INT32_MIN) or the raw bytes
// that follow, so that the fuzzer reaches both quickly.
#ifndef TESMOR_FUZZ_FUZZ_INPUT_H
#define TESMOR_FUZZ_FUZZ_INPUT_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "tesmor.h"

class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool empty() const { return pos_ >= size_; }

  uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }

  double real() {
    static constexpr double kSpecial[] = {
        std::numeric_limits<double>::quiet_NaN(),
        std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(),
        0.0,
        -0.0,
        1.0,
        -1.0,
        90.0,
        -90.0,
        180.0,
        360.0,
        45.0,
        3.14159265358979323846,
        1.57079632679489661923,
        std::numeric_limits<double>::max(),
        std::numeric_limits<double>::denorm_min(),
    };
    const uint8_t tag = byte();
    if (tag < sizeof kSpecial / sizeof kSpecial[0]) return kSpecial[tag];
    double v = 0.0;
    raw(&v, sizeof v);
    return v;
  }

  int32_t integer() {
    static constexpr int32_t kSpecial[] = {
        std::numeric_limits<int32_t>::min(),
        std::numeric_limits<int32_t>::max(),
        0,
        1,
        -1,
        2,
        3,
        7,
        TESMOR_MAX_ORDER,
        TESMOR_MAX_ORDER + 1,
        46341,
        1 << 30,
    };
    const uint8_t tag = byte();
    if (tag < sizeof kSpecial / sizeof kSpecial[0]) return kSpecial[tag];
    int32_t v = 0;
    raw(&v, sizeof v);
    return v;
  }

 private:
  void raw(void* out, size_t n) {
    const size_t take = size_ - pos_ < n ? size_ - pos_ : n;
    std::memcpy(out, data_ + pos_, take);
    pos_ += take;
  }

  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

#endif  // TESMOR_FUZZ_FUZZ_INPUT_H
