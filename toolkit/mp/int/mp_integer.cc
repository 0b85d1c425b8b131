/*
 * Creates, resizes, copies and releases integers held as blocks of the global pool. NewInteger is
 * the one place that obtains a block, and the other operations build on it. Resizing compares slot
 * counts to decide whether the current block can stay. Because limbs are stored most significant
 * first, a change of Size changes the weight of every limb, so code that keeps a value has to move
 * its limbs to the new low end.
 */
#include "toolkit/mp/int/mp_integer.h"

#include <algorithm>
#include <cstring>

#include "toolkit/mp/int/mp_pool.h"
#include "toolkit/mp/internal/mp_magnitude.h"
#include "toolkit/util/exception.h"

namespace halvex {

namespace mp_internal {

namespace {
// The 2 extra words are Size and Sign. With slots of 8 words, 6 limbs would need one slot and 7
// limbs two. The 64-bit sum cannot wrap for large counts.
std::uint32_t SlotsFor(std::uint32_t limbs) {
  const std::uint32_t slot = GlobalMPPool().SlotSize();
  return static_cast<std::uint32_t>((std::uint64_t{limbs} + 2 + slot - 1) / slot);
}
}  // namespace

PMPInteger NewInteger(std::uint32_t Size) {
  auto* x = static_cast<PMPInteger>(GlobalMPPool().Obtain(Size));
  x->Size = Size;
  x->Sign = 0;
  // MPRealloc copies only the limbs it keeps and relies on the rest being zero.
  std::memset(x->Limbs(), 0, std::size_t{Size} * 4);
  return x;
}

std::uint32_t Significant(PMPInteger X) noexcept {
  if (X == nullptr) return 0;
  std::uint32_t top = 0;
  while (top < X->Size && X->Limbs()[top] == 0) ++top;
  return X->Size - top;
}

std::uint32_t LoadMagnitude(PMPInteger X, TLimbs& Out, std::size_t MinSize) {
  const std::uint32_t n = Significant(X);
  Out.Reset(std::max<std::size_t>({n, MinSize, 1}));
  for (std::uint32_t i = 0; i < n; ++i) Out[i] = X->Low(i);
  return n;
}

// Does not preserve the value: Size changes while the limbs stay put, so the caller must rewrite
// Sign and every limb.
void Reshape(PMPInteger& X, std::uint32_t Size) {
  if (X != nullptr && SlotsFor(X->Size) == SlotsFor(Size)) {
    X->Size = Size;
    return;
  }
  // Obtained before the old block is given up, so an exception here leaves X intact.
  PMPInteger fresh = NewInteger(Size);
  MPDealloc(X);
  X = fresh;
}

// Limbs come least significant first and must not lie inside X, whose block may be replaced before
// they are read. A zero magnitude gets Sign 0 whatever Sign says.
void StoreMagnitude(PMPInteger& X, const std::uint32_t* Limbs, std::size_t n, int Sign,
                    std::uint32_t MinSize) {
  while (n > 0 && Limbs[n - 1] == 0) --n;
  const auto size = static_cast<std::uint32_t>(std::max<std::size_t>({n, MinSize, 1}));
  Reshape(X, size);
  X->Sign = n == 0 ? 0 : (Sign < 0 ? -1 : 1);
  std::uint32_t* top = X->Limbs();
  // With size 3 and n = 2 the stored order is 0, Limbs[1], Limbs[0].
  for (std::uint32_t i = 0; i < size; ++i) top[size - 1 - i] = i < n ? Limbs[i] : 0;
}

}  // namespace mp_internal

using mp_internal::NewInteger;

void MPRealloc(PMPInteger& X, std::uint32_t NewSize, bool Release) {
  if (X == nullptr) {
    X = NewInteger(NewSize);
    return;
  }
  const std::uint32_t old = X->Size;
  if (Release && mp_internal::SlotsFor(old) == mp_internal::SlotsFor(NewSize)) {
    std::uint32_t* limbs = X->Limbs();
    if (NewSize > old) {
      // Growing from 2 limbs to 3 turns a, b into 0, a, b; the ranges overlap, hence memmove.
      std::memmove(limbs + (NewSize - old), limbs, std::size_t{old} * 4);
      std::memset(limbs, 0, std::size_t{NewSize - old} * 4);
    } else if (NewSize < old) {
      // Shrinking drops the top limbs, so the value survives only if those are zero.
      std::memmove(limbs, limbs + (old - NewSize), std::size_t{NewSize} * 4);
      std::memset(limbs + NewSize, 0, std::size_t{old - NewSize} * 4);
    }
    X->Size = NewSize;
    return;
  }
  PMPInteger fresh = NewInteger(NewSize);
  fresh->Sign = X->Sign;
  const std::uint32_t keep = std::min(old, NewSize);
  std::memcpy(fresh->Limbs() + (NewSize - keep), X->Limbs() + (old - keep), std::size_t{keep} * 4);
  if (Release) {
    std::memset(X->Limbs(), 0, std::size_t{old} * 4);
    GlobalMPPool().Cache(X);
  }
  X = fresh;
}

void MPDealloc(PMPInteger& X) {
  if (X == nullptr) return;
  GlobalMPPool().Cache(X);
  X = nullptr;
}

PMPInteger MPCopy(PMPInteger X) {
  if (X == nullptr) return nullptr;
  PMPInteger copy = NewInteger(X->Size);
  copy->Sign = X->Sign;
  std::memcpy(copy->Limbs(), X->Limbs(), std::size_t{X->Size} * 4);
  return copy;
}

void MPAssign(PMPInteger Source, PMPInteger& Dest) {
  // Without this test, releasing Dest would also release Source.
  if (Source == Dest) return;
  PMPInteger copy = MPCopy(Source);
  MPDealloc(Dest);
  Dest = copy;
}

PMPInteger IntToMPInt(std::int32_t n) {
  PMPInteger x = NewInteger(1);
  x->Sign = n < 0 ? -1 : (n > 0 ? 1 : 0);
  // Widened first, since the magnitude of -2^31 does not fit a signed 32-bit value.
  const std::int64_t wide = n;
  x->Limbs()[0] = static_cast<std::uint32_t>(wide < 0 ? -wide : wide);
  return x;
}

PMPInteger LimbsToMPInt(const std::uint32_t* Limbs, std::uint32_t LastIndex, bool Negative) {
  PMPInteger x = NewInteger(LastIndex + 1);
  std::memcpy(x->Limbs(), Limbs, (std::size_t{LastIndex} + 1) * 4);
  x->Sign = Negative ? -1 : 1;
  return x;
}

void MPInt::reset(PMPInteger owned) noexcept {
  if (p_ != nullptr && p_ != owned) {
    try {
      GlobalMPPool().Cache(p_);
    } catch (...) {
      // A handle that the pool refuses is not ours to free; dropping it is
      // the only safe choice in a destructor.
    }
  }
  p_ = owned;
}

}  // namespace halvex
