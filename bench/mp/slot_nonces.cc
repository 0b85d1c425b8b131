/*
 * Serves random integers from the bytes set for the current slot, which must be in place before a
 * draw.
 */
#include "bench/mp/slot_nonces.h"

#include <cstring>

#include "bench/common/dudect.h"
#include "toolkit/mp/int/mp.h"

namespace halvex::bench {

TBytes RandomBytes(std::mt19937_64& rng, std::size_t n) {
  TBytes v(n);
  for (auto& b : v) b = static_cast<std::uint8_t>(rng());
  return v;
}

void TSlotNonces::RandomMPInt(PMPInteger& X, std::uint32_t HighBit) {
  const std::uint32_t limbs = (HighBit + 31) / 32;
  MPDealloc(X);
  X = IntToMPInt(0);
  MPRealloc(X, limbs);
  for (std::uint32_t i = 0; i < limbs; ++i) {
    std::uint32_t v = 0;
    // Wraps round when the words run out: with 136 bytes, limb 34 reuses word 0.
    std::memcpy(&v, FBytes->data() + 4 * (i % (FBytes->size() / 4)), 4);
    X->Low(i) = v;
  }
  // Clears the excess bits: 521 bits take 17 limbs, the top one masked to 9 bits.
  if (HighBit % 32 != 0) X->Low(limbs - 1) &= (1u << (HighBit % 32)) - 1;
  X->Sign = +1;
  vellmark::dudect::MarkSecret(X->Limbs(), std::size_t{limbs} * 4);
}

TSlotNonces& SlotNonces() {
  static TSlotNonces nonces;
  return nonces;
}

}  // namespace halvex::bench
