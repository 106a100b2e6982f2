// SPDX-License-Identifier: MIT
// An array of plain values left uninitialised, for the matcher's large
// temporaries: one that spans many pages is aligned to 2 MiB and asks the
// kernel for huge pages, which saves most of the page faults and TLB misses
// of a first pass over fresh memory.
#ifndef TESMOR_MATCH_BUFFER_H
#define TESMOR_MATCH_BUFFER_H

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <utility>

namespace tesmor::match {

template <typename T>
class Buffer {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

 public:
  Buffer() = default;
  explicit Buffer(size_t count) : size_(count) {
    if (count == 0) return;
    if (count > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    const size_t bytes = count * sizeof(T);
    constexpr size_t kHuge = size_t{2} << 20;
    if (bytes >= 2 * kHuge) {
      const size_t rounded = (bytes + kHuge - 1) / kHuge * kHuge;
      data_ = static_cast<T*>(std::aligned_alloc(kHuge, rounded));
      if (data_ != nullptr) madvise(data_, rounded, MADV_HUGEPAGE);
      huge_ = true;
    } else {
      data_ = static_cast<T*>(std::malloc(bytes));
    }
    if (data_ == nullptr) throw std::bad_alloc();
  }
  Buffer(Buffer&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        huge_(std::exchange(other.huge_, false)) {}
  Buffer& operator=(Buffer&& other) noexcept {
    if (this != &other) {
      std::free(data_);
      data_ = std::exchange(other.data_, nullptr);
      size_ = std::exchange(other.size_, 0);
      huge_ = std::exchange(other.huge_, false);
    }
    return *this;
  }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  ~Buffer() { std::free(data_); }

  // The same memory as bytes, for another use of it.
  Buffer<std::byte> into_bytes() && {
    Buffer<std::byte> bytes;
    bytes.data_ = reinterpret_cast<std::byte*>(std::exchange(data_, nullptr));
    bytes.size_ = std::exchange(size_, 0) * sizeof(T);
    bytes.huge_ = huge_;
    return bytes;
  }

  // Gives the pages past the first `count` elements back to the system (the
  // memory stays addressable and is no longer used); for buffers on huge
  // pages only, whose pages are aligned.
  void release_after(size_t count) {
    constexpr size_t kPage = 4096;
    if (!huge_ || count >= size_) return;
    const size_t from = (count * sizeof(T) + kPage - 1) / kPage * kPage;
    const size_t to = size_ * sizeof(T) / kPage * kPage;
    if (to > from) madvise(reinterpret_cast<char*>(data_) + from, to - from, MADV_DONTNEED);
  }

  T* data() { return data_; }
  const T* data() const { return data_; }
  size_t size() const { return size_; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }

 private:
  template <typename>
  friend class Buffer;

  T* data_ = nullptr;
  size_t size_ = 0;
  bool huge_ = false;  // aligned to 2 MiB, on huge pages
};

}  // namespace tesmor::match

#endif  // TESMOR_MATCH_BUFFER_H
