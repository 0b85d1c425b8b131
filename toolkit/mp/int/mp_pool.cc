/*
 * Hands out runs of equal-sized slots from one aligned, locked memory area and takes them back
 * wiped. Obtain claims a run in the bitmap and records its length in a size table at the run's
 * first slot; Cache looks that length up to know how much to wipe and release. The bitmap, size
 * table, hint and counters change together under one mutex. Close ends the pool's life, after
 * which Obtain and Cache throw.
 */
#include "toolkit/mp/int/mp_pool.h"

#include <bit>
#include <cstdio>
#include <cstdlib>

#include "toolkit/mp/int/internal/mp_test_switches.h"
#include "toolkit/util/exception.h"
#include "toolkit/util/os_memory.h"
#include "toolkit/util/os_thread.h"
#include "toolkit/util/wipe.h"

namespace halvex {

namespace {
constexpr const char* kUnit = "MpArith";
}  // namespace

TMPPool::TMPPool(std::uint32_t SlotCount, std::uint32_t SlotSize)
    : FSlotCount(SlotCount), FSlotSize(SlotSize) {
  // The power-of-two rule lets shifts by FSlotSizeLog2 replace multiplication and division by the
  // slot size.
  HALVEX_ASSERT(kUnit, SlotCount > 0 && SlotSize >= 4 && std::has_single_bit(SlotSize),
                "Assertion failure");
  FSlotSizeLog2 = static_cast<std::uint32_t>(std::countr_zero(SlotSize));
  const std::size_t slotBytes = std::size_t{SlotSize} * 4;
  // One slot less a byte is spare for alignment. With the defaults a slot is 128 bytes and 131199
  // are allocated; if the raw address is 1 past a multiple of 128, 127 bytes are skipped and
  // exactly 1024 * 128 = 131072 remain.
  const std::size_t rawBytes = (std::size_t{SlotCount} + 1) * slotBytes - 1;
  FRaw = std::make_unique<std::uint8_t[]>(rawBytes);
  const auto raw = reinterpret_cast<std::uintptr_t>(FRaw.get());
  const std::uintptr_t aligned = (raw + slotBytes - 1) / slotBytes * slotBytes;
  FBase = reinterpret_cast<std::uint32_t*>(aligned);
  FLocked = os::LockMemory(FBase, std::size_t{SlotCount} * slotBytes);
  FBitmap.assign((SlotCount + 63) / 64, 0);
  FSizeTable.assign(SlotCount, 0);
  FOwnerIsMain = os::IsMainThread();
  FOwnerThread = os::CurrentThreadId();
}

TMPPool::~TMPPool() {
  try {
    Close();
  } catch (const EAssertionFailed& e) {
    std::fprintf(stderr, "%s\n", e.Report().c_str());
    std::abort();
  }
}

void TMPPool::Close() {
  bool leaked;
  {
    std::lock_guard<std::mutex> guard(FLock);
    // Set before the assertion below can fail, so the destructor's Close after a failed explicit
    // one returns at once.
    if (FClosed) return;
    FClosed = true;
    leaked = FInUse != 0;
    const std::size_t bytes = std::size_t{FSlotCount} * FSlotSize * 4;
    // Wiped while still locked: once unlocked, the pages could be swapped out with their contents.
    WipeMemory(FBase, static_cast<std::ptrdiff_t>(bytes));
    if (FLocked) os::UnlockMemory(FBase, bytes);
    FLocked = false;
    FRaw.reset();
    FBase = nullptr;
    FBitmap.clear();
    FSizeTable.clear();
  }
  // Checked last, so a leak is reported only after the memory has been wiped and released.
  HALVEX_ASSERT(kUnit, !leaked, "There are still allocated PMPIntegers in the pool.");
}

std::uint32_t TMPPool::SlotsFor(std::uint32_t Limbs) const noexcept {
  // Widened to 64 bits so that the additions cannot wrap. With 32-word slots, 30 limbs need (32 +
  // 31) >> 5 = 1 slot and 31 limbs need (33 + 31) >> 5 = 2.
  const std::uint64_t words = std::uint64_t{Limbs} + 2;
  return static_cast<std::uint32_t>((words + FSlotSize - 1) >> FSlotSizeLog2);
}

bool TMPPool::IsFree(std::uint32_t Slot) const noexcept {
  return ((FBitmap[Slot >> 6] >> (Slot & 63)) & 1) == 0;
}

void TMPPool::Mark(std::uint32_t First, std::uint32_t Count, bool Used) noexcept {
  for (std::uint32_t s = First; s < First + Count; ++s) {
    const std::uint64_t bit = std::uint64_t{1} << (s & 63);
    if (Used)
      FBitmap[s >> 6] |= bit;
    else
      FBitmap[s >> 6] &= ~bit;
  }
}

void TMPPool::CheckThreadID() const {
  if (!FOwnerIsMain && os::CurrentThreadId() != FOwnerThread)
    throw Exception("TMPPool.CheckThreadID: Called from the wrong thread.");
}

void* TMPPool::Obtain(std::uint32_t Limbs) {
  CheckThreadID();
  std::lock_guard<std::mutex> guard(FLock);
  const std::uint32_t need = SlotsFor(Limbs);
  if (FClosed || need > FSlotCount) throw Exception("TMPPool.Obtain: Out of memory");
  std::uint32_t start = FHint;
  // This bound also keeps start + run inside the bitmap in the inner loop, as run stays below
  // need.
  while (start + need <= FSlotCount) {
    // Skip whole occupied words of the bitmap quickly.
    if (!IsFree(start)) {
      ++start;
      continue;
    }
    std::uint32_t run = 1;
    while (run < need && IsFree(start + run)) ++run;
    if (run == need) break;
    // With slot 2 free, slot 3 taken and need = 2, run stops at 1 and the search resumes at slot
    // 4.
    start += run + 1;  // start + run is occupied
  }
  if (start + need > FSlotCount) throw Exception("TMPPool.Obtain: Out of memory");
  Mark(start, need, true);
  FSizeTable[start] = need;
  // The hint moves only when its own slot was taken. If the run began further on, the free slots
  // at the hint were too few for this request but may suit a smaller one.
  if (start == FHint) {
    std::uint32_t next = start + need;
    while (next < FSlotCount && !IsFree(next)) ++next;
    FHint = next < FSlotCount ? next : 0;
  }
  FInUse += need;
  if (FInUse > FPeak) FPeak = FInUse;
  return FBase + (std::size_t{start} << FSlotSizeLog2);
}

// Expects the caller to hold FLock and to have checked that Block lies in the slot area. The size
// table is non-zero only at a block's first slot, so a pointer to a later slot or to a block
// already returned is rejected. The block's first word must hold its limb count by then.
std::uint32_t TMPPool::InternalCheck(const void* Block) const {
  const std::size_t slotBytes = std::size_t{FSlotSize} * 4;
  const std::size_t offset =
      reinterpret_cast<std::uintptr_t>(Block) - reinterpret_cast<std::uintptr_t>(FBase);
  const auto slot = static_cast<std::uint32_t>(offset / slotBytes);
  if (offset % slotBytes != 0 || FSizeTable[slot] == 0 ||
      FSizeTable[slot] != SlotsFor(static_cast<const std::uint32_t*>(Block)[0]))
    throw Exception("TMPPool.InternalCheck: Invalid pointer");
  return slot;
}

void TMPPool::Cache(void* Block) {
  if (Block == nullptr) return;
  CheckThreadID();
  std::lock_guard<std::mutex> guard(FLock);
  const auto address = reinterpret_cast<std::uintptr_t>(Block);
  const auto begin = reinterpret_cast<std::uintptr_t>(FBase);
  const std::uintptr_t end = begin + std::uintptr_t{FSlotCount} * FSlotSize * 4;
  // After Close FBase is null, so every non-null block is refused here before the emptied size
  // table is read.
  if (FBase == nullptr || address < begin || address >= end)
    throw Exception("TMPPool.Cache: Invalid pointer");
  const std::uint32_t slot = InternalCheck(Block);
  const std::uint32_t count = FSizeTable[slot];
  FSizeTable[slot] = 0;
  WipeMemory(Block, static_cast<std::ptrdiff_t>(std::size_t{count} * FSlotSize * 4));
  Mark(slot, count, false);
  FInUse -= count;
  // Lowering the hint keeps every free slot at or above it, which the search in Obtain relies on.
  if (slot < FHint) FHint = slot;
}

bool TMPPool::HasAllocations() const {
  std::lock_guard<std::mutex> guard(FLock);
  for (std::uint64_t word : FBitmap)
    if (word != 0) return true;
  return false;
}

std::uint32_t TMPPoolInspector::Hint(const TMPPool& Pool) {
  std::lock_guard<std::mutex> guard(Pool.FLock);
  return Pool.FHint;
}

std::uint32_t TMPPoolInspector::SlotsInUse(const TMPPool& Pool) {
  std::lock_guard<std::mutex> guard(Pool.FLock);
  return Pool.FInUse;
}

std::uint32_t TMPPoolInspector::PeakSlotsInUse(const TMPPool& Pool) {
  std::lock_guard<std::mutex> guard(Pool.FLock);
  return Pool.FPeak;
}

void TMPPoolInspector::ResetPeak(TMPPool& Pool) {
  std::lock_guard<std::mutex> guard(Pool.FLock);
  // Restarts from the current occupancy, not zero, so the peak is never below the slots in use.
  Pool.FPeak = Pool.FInUse;
}

TMPPool& GlobalMPPool() {
  // C++ guarantees that a local static is constructed once, on the first call, even when threads
  // race; the thread making that call becomes the pool's owner.
  static TMPPool pool;
  return pool;
}

namespace {
// Creates the global pool while the program starts, on the main thread, so
// that it may then serve every thread.
[[maybe_unused]] const bool kPoolCreatedAtStartUp = (GlobalMPPool(), true);
}  // namespace

}  // namespace halvex
