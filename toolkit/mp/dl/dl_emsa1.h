// EMSA1 (IEEE 1363-2000): the message representative of DSA, NR, ECDSA
// and ECNR, made from a digest by keeping its leftmost Bits bits.
#pragma once

#include <cstdint>

#include "toolkit/mp/int/mp_integer.h"
#include "toolkit/sym/hash/hash.h"

namespace halvex {

// F = the digest (DigestSize bytes of Hash) read unsigned big-endian and,
// when Bits < 8 * DigestSize, shifted right by 8 * DigestSize - Bits.
// An identifier without a digest class -> error "EMSA1: Unsupported hash
// algorithm".
void EMSA1(const void* Digest, THashAlgorithm Hash, std::uint32_t Bits, PMPInteger& F);
// True when F equals EMSA1 of the digest.
bool EMSA1Verification(PMPInteger F, const void* Digest, std::uint32_t Bits, THashAlgorithm Hash);

}  // namespace halvex
