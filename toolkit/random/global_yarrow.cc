/*
 * Owns the single process-wide generator, published through an atomic pointer and created and
 * freed under one mutex. The free functions look the pointer up on each call and throw when it is
 * null, while the generator itself passes its reseed events on to registered listeners. The
 * pointer returned by GlobalYarrow carries no ownership, so callers must be done with it before
 * FreeGlobalYarrow runs.
 */
#include "toolkit/random/global_yarrow.h"

#include <algorithm>
#include <atomic>

#include "toolkit/util/exception.h"

namespace halvex {

namespace {

std::atomic<TGlobalYarrow*> gGlobalYarrow{nullptr};
std::mutex gLifetimeLock;  // serialises create and free

[[noreturn]] void NoGlobalYarrow() { throw Exception("Must call CreateGlobalYarrow."); }
[[noreturn]] void ZeroHighBit() { throw Exception("HighBit must be non-zero."); }

}  // namespace

TGlobalYarrow::TGlobalYarrow(TYarrowSystem& system) : TYarrow(false, system) {
  // Listeners are fed through these two public callbacks, so assigning another function to either
  // one on this object cuts the listeners off from that event.
  OnReseeding = [this](TYarrow&, bool slow) { Notify(false, slow); };
  OnReseeded = [this](TYarrow&, bool slow) { Notify(true, slow); };
}

TGlobalYarrow::~TGlobalYarrow() = default;

void TGlobalYarrow::AddListener(TYarrowListener* listener) {
  std::lock_guard<std::recursive_mutex> lock(FListenersLock);
  FListeners.push_back(listener);
}

void TGlobalYarrow::RemoveListener(TYarrowListener* listener) {
  std::lock_guard<std::recursive_mutex> lock(FListenersLock);
  // Removes every occurrence, so one call undoes repeated registrations of the same listener.
  std::erase(FListeners, listener);
}

void TGlobalYarrow::Notify(bool reseeded, bool slow) {
  std::lock_guard<std::recursive_mutex> lock(FListenersLock);
  // Iterates over a copy because the recursive lock lets a callback add or remove listeners on
  // this thread, which would invalidate iterators into FListeners.
  const std::vector<TYarrowListener*> listeners = FListeners;
  for (TYarrowListener* listener : listeners) {
    if (reseeded) {
      listener->GlobalReseeded(slow);
    } else {
      listener->GlobalReseeding(slow);
    }
  }
}

void TGlobalYarrow::RandomMPInt(PMPInteger& X, std::uint32_t HighBit) {
  if (HighBit == 0) ZeroHighBit();
  TMPByteRandomSource source(
      [this](std::uint8_t* buffer, std::size_t count) { Generator().GetRandom(buffer, count); });
  source.RandomMPInt(X, HighBit);
}

void CreateGlobalYarrow(TYarrowSystem& system) {
  std::lock_guard<std::mutex> lock(gLifetimeLock);
  if (gGlobalYarrow.load() != nullptr) return;
  auto yarrow = std::make_unique<TGlobalYarrow>(system);
  SetMPRandomSource(yarrow.get());
  gGlobalYarrow.store(yarrow.release());
}

void FreeGlobalYarrow() {
  std::lock_guard<std::mutex> lock(gLifetimeLock);
  // Clearing the pointer first makes new lookups see null; the generator is destroyed at the end
  // of the scope, after its source has been removed.
  std::unique_ptr<TGlobalYarrow> yarrow(gGlobalYarrow.exchange(nullptr));
  if (!yarrow) return;
  // Remove the integer source only when it is still ours.
  if (TMPRandomSource* previous = SetMPRandomSource(nullptr); previous != yarrow.get()) {
    SetMPRandomSource(previous);
  }
}

TGlobalYarrow* GlobalYarrow() noexcept { return gGlobalYarrow.load(); }

void RandomBits(void* buffer, std::uint32_t HighBit) {
  if (HighBit == 0) ZeroHighBit();
  TGlobalYarrow* yarrow = GlobalYarrow();
  if (yarrow == nullptr) NoGlobalYarrow();
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  yarrow->Generator().GetRandom(bytes, (std::size_t{HighBit} + 7) / 8);
  // For HighBit = 12 two bytes are drawn and the mask is 0x0F; for 16 it is 0xFF and nothing is
  // cut.
  bytes[0] &= static_cast<std::uint8_t>((1u << ((HighBit - 1) % 8 + 1)) - 1);
}

void RandomMPInt(PMPInteger& X, std::uint32_t HighBit) {
  if (HighBit == 0) ZeroHighBit();
  TGlobalYarrow* yarrow = GlobalYarrow();
  if (yarrow == nullptr) NoGlobalYarrow();
  yarrow->RandomMPInt(X, HighBit);
}

}  // namespace halvex
