#include "freed_block_watch.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace halvex::testing {
namespace {

// Each block carries its size in a header ahead of the caller's bytes.
constexpr std::size_t kHeader = alignof(std::max_align_t);

struct WatchState {
  bool active = false;
  std::string_view needle;
  int freed = 0;
  int freed_with_needle = 0;
  std::size_t last_size = 0;
  std::uint8_t last_bytes[FreedBlockWatch::kKeep] = {};
};

WatchState& State() {
  static WatchState state;  // trivially destructible use, no allocation
  return state;
}

void* Allocate(std::size_t size) noexcept {
  auto* raw = static_cast<unsigned char*>(std::malloc(size + kHeader));
  if (raw == nullptr) return nullptr;
  std::memcpy(raw, &size, sizeof size);
  unsigned char* block = raw + kHeader;
  if (State().active) std::memset(block, kFreshByte, size);
  return block;
}

void Release(void* pointer) noexcept {
  if (pointer == nullptr) return;
  unsigned char* raw = static_cast<unsigned char*>(pointer) - kHeader;
  std::size_t size;
  std::memcpy(&size, raw, sizeof size);
  WatchState& state = State();
  if (state.active) {
    ++state.freed;
    state.last_size = size;
    std::memcpy(state.last_bytes, pointer,
                size < FreedBlockWatch::kKeep ? size : FreedBlockWatch::kKeep);
    const auto* bytes = static_cast<const char*>(pointer);
    if (!state.needle.empty() && std::search(bytes, bytes + size, state.needle.begin(),
                                             state.needle.end()) != bytes + size) {
      ++state.freed_with_needle;
    }
  }
  std::free(raw);
}

void* AllocateOrThrow(std::size_t size) {
  void* block = Allocate(size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

}  // namespace

FreedBlockWatch::FreedBlockWatch(std::string_view needle) {
  WatchState& state = State();
  state = WatchState{};
  state.needle = needle;
  state.active = true;
}

FreedBlockWatch::~FreedBlockWatch() { State().active = false; }

int FreedBlockWatch::BlocksFreed() const { return State().freed; }
int FreedBlockWatch::BlocksFreedWithNeedle() const { return State().freed_with_needle; }
std::size_t FreedBlockWatch::LastFreedSize() const { return State().last_size; }
const std::uint8_t* FreedBlockWatch::LastFreedBytes() const { return State().last_bytes; }

}  // namespace halvex::testing

// Replacements of the global allocation functions (all plain forms; the
// aligned forms keep their defaults, which do not call these).
void* operator new(std::size_t size) { return halvex::testing::AllocateOrThrow(size); }
void* operator new[](std::size_t size) { return halvex::testing::AllocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return halvex::testing::Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return halvex::testing::Allocate(size);
}
void operator delete(void* p) noexcept { halvex::testing::Release(p); }
void operator delete[](void* p) noexcept { halvex::testing::Release(p); }
void operator delete(void* p, std::size_t) noexcept { halvex::testing::Release(p); }
void operator delete[](void* p, std::size_t) noexcept { halvex::testing::Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { halvex::testing::Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { halvex::testing::Release(p); }
