#include "toolkit/util/secure_memory_stream.h"

#include <cstdlib>
#include <cstring>

#include "toolkit/util/wipe.h"

namespace halvex {
namespace {

class HeapAllocator final : public BlockAllocator {
 public:
  void* Allocate(std::size_t size) noexcept override { return std::malloc(size); }
  void Free(void* block, std::size_t) noexcept override { std::free(block); }
};

}  // namespace

BlockAllocator& HeapBlockAllocator() noexcept {
  static HeapAllocator heap;
  return heap;
}

TSecureMemoryStream::TSecureMemoryStream(std::string_view initial, BlockAllocator& allocator)
    : allocator_(allocator) {
  // Written here rather than by the base constructor, which would grow the
  // block through the base class's realloc.
  try {
    WriteBuffer(initial.data(), initial.size());
  } catch (...) {
    ReleaseMemory();
    throw;
  }
  SetPosition(0);
}

TSecureMemoryStream::~TSecureMemoryStream() {
  // The base destructor would free without wiping; release here so the
  // last block goes through Realloc's wipe.
  ReleaseMemory();
}

void TSecureMemoryStream::Realloc(std::size_t new_capacity) {
  new_capacity = RoundCapacity(new_capacity);
  const std::size_t old_capacity = Capacity();
  if (new_capacity == old_capacity) return;

  std::uint8_t* old_block = Memory();
  std::uint8_t* block = nullptr;
  if (new_capacity != 0) {
    block = static_cast<std::uint8_t*>(allocator_.Allocate(new_capacity));
    if (block == nullptr) throw EStreamError("Out of memory while expanding memory stream");
    std::size_t keep = UsedSize() < new_capacity ? UsedSize() : new_capacity;
    if (keep != 0) std::memcpy(block, old_block, keep);
  }
  ReplaceBlock(block, new_capacity);
  if (old_block != nullptr) {
    // The whole old capacity, not only the used size: a shrunk stream still
    // holds its former contents past the current end.
    WipeMemory(old_block, static_cast<std::ptrdiff_t>(old_capacity));
    allocator_.Free(old_block, old_capacity);
  }
}

}  // namespace halvex
