/*
 * Turns a digest into the integer that a signature scheme signs, and checks an integer by
 * computing that value again.
 */
#include "toolkit/mp/dl/dl_emsa1.h"

#include "toolkit/mp/int/mp_arith.h"
#include "toolkit/mp/int/mp_convert.h"
#include "toolkit/util/exception.h"

namespace halvex {

void EMSA1(const void* Digest, THashAlgorithm Hash, std::uint32_t Bits, PMPInteger& F) {
  const THashClass* cls = HashClassOf(Hash);
  if (cls == nullptr) throw Exception("EMSA1: Unsupported hash algorithm");
  const auto size = static_cast<std::uint32_t>(cls->DigestSize());
  OctetsToMPInt(F, Digest, size);
  // A 32-byte digest with Bits = 160 is shifted right by 96; with Bits = 256 or more it stays
  // whole.
  if (Bits < 8 * size) MPShr(F, 8 * size - Bits);
}

bool EMSA1Verification(PMPInteger F, const void* Digest, std::uint32_t Bits, THashAlgorithm Hash) {
  MPInt expected;
  EMSA1(Digest, Hash, Bits, expected.ref());
  if (MPIsZero(F) || MPIsZero(expected)) return MPIsZero(F) && MPIsZero(expected);
  return MPCompare(F, expected) == 0;
}

}  // namespace halvex
