// A memory stream that wipes every block of memory it gives up.
//
// TSecureMemoryStream behaves as MemoryStream (capacity in steps of 8192
// bytes, SetSize never shrinks the capacity) but moves to a new block by
// allocate-copy-wipe-free instead of realloc, and wipes each old block over
// its whole capacity: bytes beyond the current size (left by a shrink or by
// SetSize(0)) are wiped too. Clear() and destruction release the last block
// the same way.
//
// Blocks come from a BlockAllocator, by default the heap; a caller can pass
// another, e.g. one that locks blocks into physical memory. The allocator
// must outlive the stream.
#pragma once

#include <cstddef>
#include <string_view>

#include "toolkit/util/stream.h"

namespace halvex {

class BlockAllocator {
 public:
  virtual ~BlockAllocator() = default;
  // Returns null when no memory is available.
  virtual void* Allocate(std::size_t size) noexcept = 0;
  // Receives blocks from Allocate, already wiped, with their size.
  virtual void Free(void* block, std::size_t size) noexcept = 0;
};

// malloc and free.
BlockAllocator& HeapBlockAllocator() noexcept;

class TSecureMemoryStream : public MemoryStream {
 public:
  explicit TSecureMemoryStream(BlockAllocator& allocator = HeapBlockAllocator()) noexcept
      : allocator_(allocator) {}
  // Starts with a copy of initial, at position 0.
  explicit TSecureMemoryStream(std::string_view initial,
                               BlockAllocator& allocator = HeapBlockAllocator());
  ~TSecureMemoryStream() override;

 protected:
  // Raises EStreamError "Out of memory while expanding memory stream" when
  // the allocator has no block to give; the stream is then unchanged.
  void Realloc(std::size_t new_capacity) override;

 private:
  BlockAllocator& allocator_;
};

}  // namespace halvex
