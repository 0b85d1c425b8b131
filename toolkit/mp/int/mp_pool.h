// The locked, wiped pool that holds every multi-precision integer.
//
// The pool is one aligned area of SlotCount slots of SlotSize 32-bit words
// (defaults 1024 x 32 words = 128 KiB), locked into physical memory where
// the platform allows it. A block for n limbs takes ceil((n + 2) / SlotSize)
// consecutive slots, found first-fit from the hint (the lowest slot that may
// be free). Cached blocks are wiped with WipeMemory before their slots are
// marked free. Obtain and Cache run under the pool's lock.
//
// Thread rule: a pool created by the process's main thread may be used from
// any thread; a pool created by another thread only by that thread.
//
// The global pool (GlobalMPPool) is created at start-up and destroyed at
// exit; it reports the assertion "There are still allocated PMPIntegers in
// the pool." (unit MpArith) and aborts when integers are still allocated
// then. Other instances exist for tests and report it from Close().
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace halvex {

class TMPPoolInspector;

class TMPPool {
 public:
  static constexpr std::uint32_t kDefaultSlotCount = 1024;
  static constexpr std::uint32_t kDefaultSlotSize = 32;  // words; a power of two

  explicit TMPPool(std::uint32_t SlotCount = kDefaultSlotCount,
                   std::uint32_t SlotSize = kDefaultSlotSize);
  TMPPool(const TMPPool&) = delete;
  TMPPool& operator=(const TMPPool&) = delete;
  // Calls Close(); when integers were still allocated, prints the
  // assertion's report and aborts.
  ~TMPPool();

  // A block for Limbs limbs (contents undefined). Error "TMPPool.Obtain:
  // Out of memory" when no run of free slots is long enough.
  void* Obtain(std::uint32_t Limbs);
  // Takes a block back (null ignored): checks it, wipes its slots, frees
  // them. Errors "TMPPool.Cache: Invalid pointer" (outside the slot area)
  // and "TMPPool.InternalCheck: Invalid pointer" (misaligned, or its Size
  // disagrees with the recorded slot count).
  void Cache(void* Block);
  // Error "TMPPool.CheckThreadID: Called from the wrong thread." when the
  // calling thread may not use this pool.
  void CheckThreadID() const;
  bool HasAllocations() const;

  // Wipes the slot area, unlocks and frees it; then fails with the
  // assertion "There are still allocated PMPIntegers in the pool." (unit
  // MpArith) when HasAllocations was true. Later calls do nothing.
  void Close();

  std::uint32_t SlotCount() const noexcept { return FSlotCount; }
  std::uint32_t SlotSize() const noexcept { return FSlotSize; }

 private:
  // Looks at the occupancy for tests and load measurements
  // (internal/mp_test_switches.h).
  friend class TMPPoolInspector;

  std::uint32_t SlotsFor(std::uint32_t Limbs) const noexcept;
  std::uint32_t InternalCheck(const void* Block) const;  // -> first slot
  bool IsFree(std::uint32_t Slot) const noexcept;
  void Mark(std::uint32_t First, std::uint32_t Count, bool Used) noexcept;

  std::uint32_t FSlotCount;
  std::uint32_t FSlotSize;
  std::uint32_t FSlotSizeLog2;
  std::unique_ptr<std::uint8_t[]> FRaw;
  std::uint32_t* FBase = nullptr;
  bool FLocked = false;
  bool FClosed = false;
  std::vector<std::uint64_t> FBitmap;
  std::vector<std::uint32_t> FSizeTable;
  std::uint32_t FHint = 0;
  std::uint32_t FInUse = 0;
  std::uint32_t FPeak = 0;
  bool FOwnerIsMain;
  std::uint64_t FOwnerThread;
  mutable std::mutex FLock;
};

// The process-wide pool that MPRealloc and friends use.
TMPPool& GlobalMPPool();

}  // namespace halvex
