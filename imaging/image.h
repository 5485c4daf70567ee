// A frame in memory: single-precision samples, row-major, the sample of
// column x and row y at index x + y * width. Every image the tool reads,
// makes or writes is one.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

// std::allocator, except that an element made without a value is left as it
// comes: a frame's buffer is written whole right after it is made, and
// clearing tens of megabytes first would cost a pass over them on one core.
template <class T>
struct UnclearedAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UnclearedAllocator<U>;
  };
  UnclearedAllocator() = default;
  template <class U>
  UnclearedAllocator(const UnclearedAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

// A frame's samples. Growing it leaves the new samples unset: whoever makes
// one fills every sample (assign() or a value given to resize() sets them).
using FrameSamples = std::vector<float, UnclearedAllocator<float>>;

struct FloatImage {
  std::int32_t width = 0;
  std::int32_t height = 0;
  FrameSamples samples;
};
