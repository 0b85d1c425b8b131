// Test helper: a view of heap blocks at the moment they are freed.
//
// Linking freed_block_watch.cc replaces the global operator new and delete.
// While a FreedBlockWatch is alive, every new block starts filled with
// kFreshByte, and every block given back to operator delete is searched for
// the watch's needle before it is freed; the first bytes of the last freed
// block are kept for inspection. One watch at a time, single-threaded use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace halvex::testing {

constexpr std::uint8_t kFreshByte = 0xC3;

class FreedBlockWatch {
 public:
  static constexpr std::size_t kKeep = 256;

  // needle may be empty (no search); it must outlive the watch.
  explicit FreedBlockWatch(std::string_view needle = {});
  FreedBlockWatch(const FreedBlockWatch&) = delete;
  FreedBlockWatch& operator=(const FreedBlockWatch&) = delete;
  ~FreedBlockWatch();

  int BlocksFreed() const;
  // Freed blocks that still held the needle.
  int BlocksFreedWithNeedle() const;
  // Size and first min(size, kKeep) bytes of the last block freed.
  std::size_t LastFreedSize() const;
  const std::uint8_t* LastFreedBytes() const;
};

}  // namespace halvex::testing
