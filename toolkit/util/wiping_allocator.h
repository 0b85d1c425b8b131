// A standard allocator that wipes every block before giving it back.
//
// Containers built on it (std::vector<char, WipingAllocator<char>>, say)
// wipe their old storage whenever they grow, shrink or go away, so a
// container of secrets never leaves a stale copy in freed memory. The
// allocator is stateless: all instances are interchangeable, which lets
// moves hand storage over without copying it.
#pragma once

#include <cstddef>
#include <memory>

#include "toolkit/util/wipe.h"

namespace halvex {

template <typename T>
class WipingAllocator {
 public:
  using value_type = T;
  using is_always_equal = std::true_type;
  using propagate_on_container_move_assignment = std::true_type;

  WipingAllocator() noexcept = default;
  template <typename U>
  WipingAllocator(const WipingAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) { return std::allocator<T>().allocate(n); }
  void deallocate(T* block, std::size_t n) noexcept {
    WipeMemory(block, static_cast<std::ptrdiff_t>(n * sizeof(T)));
    std::allocator<T>().deallocate(block, n);
  }

  template <typename U>
  bool operator==(const WipingAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace halvex
