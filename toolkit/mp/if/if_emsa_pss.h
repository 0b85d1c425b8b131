// The probabilistic encodings of the signature schemes: MGF1, EMSR3 (IEEE
// 1363a, PSS with message recovery) and EMSA4 (PSS, the EMSR3 special case
// with nothing recovered).
//
// EMSR3 hides M1 (recoverable) and hashes M2 (the rest of the message)
// with a random salt from the global generator:
//   H  = Hash(bit length of M1 as 8 bytes || M1 || M2 || salt)
//   DB = 00 .. 00 01 M1 salt,  masked with MGF1(H)
//   EM = masked DB || H || trailer
// The trailer is BC (t = 1), or the hash's X9.31 byte followed by CC
// (t = 2, SHA-1 and RIPEMD-160 only). EMSA4 signs a digest with empty M1,
// a salt as long as the digest and the two-byte trailer exactly for the
// X9.31 hashes.
//
// Unsupported digest identifiers raise "<operation>: Unsupported hash
// algorithm"; encoding preconditions are assertions (unit MpIF); the
// verifiers answer false for every encoding that does not check out.
#pragma once

#include <cstddef>
#include <cstdint>

#include "toolkit/mp/int/mp_integer.h"
#include "toolkit/sym/hash/hash.h"

namespace halvex {

// PKCS #1 v2.1 MGF1: MaskLength bytes of Hash(Seed || counter) blocks.
// Error "MGF1: Unsupported hash algorithm".
void MGF1(const void* Seed, std::size_t SeedLength, THashAlgorithm Hash, std::size_t MaskLength,
          std::uint8_t* Mask);

void EMSR3(const void* M1, std::size_t M1Length, const void* M2, std::size_t M2Length,
           std::uint32_t EmBits, std::size_t SaltLength, bool TwoByteTrailer,
           THashAlgorithm MGFHash, THashAlgorithm Hash, PMPInteger& F);

// True when F is a valid EMSR3 encoding of M2 with some M1, which is then
// copied to M1 (M1Length: the bytes written). An M1 longer than
// M1Capacity raises "EMSR3Verification: Data buffer too small".
bool EMSR3Verification(PMPInteger F, void* M1, std::size_t M1Capacity, std::size_t& M1Length,
                       const void* M2, std::size_t M2Length, std::uint32_t EmBits,
                       std::size_t SaltLength, bool TwoByteTrailer, THashAlgorithm MGFHash,
                       THashAlgorithm Hash);

void EMSA4(const void* Digest, std::size_t DigestLength, THashAlgorithm Hash, std::uint32_t EmBits,
           THashAlgorithm MGFHash, PMPInteger& F);
// False also for an encoding that hides a non-empty M1.
bool EMSA4Verification(PMPInteger F, const void* Digest, std::size_t DigestLength,
                       THashAlgorithm Hash, std::uint32_t EmBits, THashAlgorithm MGFHash);

}  // namespace halvex
