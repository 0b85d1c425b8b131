// Deterministic message encodings of the signature schemes:
//
//   EMSA2          ANSI X9.31 / IEEE 1363 EMSA2: 6B (4B for an empty
//                  message) BB .. BB BA digest trailer CC, in
//                  (emBits + 1) / 8 bytes; SHA-1 (trailer 33) and
//                  RIPEMD-160 (trailer 31) only, emBits = 7 (mod 8);
//   EMSA3          PKCS #1 v1.5 block type 1 without its leading zero
//                  byte: 01 FF .. FF 00 DigestInfo-prefix digest, in
//                  floor(emBits / 8) bytes;
//   EMSA3DigestInfo  the same block over a complete DigestInfo that the
//                  caller built;
//   EMSA3MD5SHA1   the same block over the 36 bytes MD5 || SHA-1, with no
//                  prefix.
//
// The encoders treat unmet preconditions (digest length, hash, emBits) as
// programming errors (assertion "Assertion failure", unit MpIF). The
// verifiers compare the whole block byte by byte and answer false for
// anything else, including an integer that does not fit the block and
// preconditions that the key or hash does not meet.
#pragma once

#include <cstddef>
#include <cstdint>

#include "toolkit/mp/int/mp_integer.h"
#include "toolkit/sym/hash/hash.h"

namespace halvex {

void EMSA2(const void* Digest, std::size_t DigestLength, THashAlgorithm Hash, std::uint32_t EmBits,
           bool EmptyMessage, PMPInteger& F);
bool EMSA2Verification(PMPInteger F, const void* Digest, std::size_t DigestLength,
                       THashAlgorithm Hash, std::uint32_t EmBits, bool EmptyMessage);

void EMSA3(const void* Digest, std::size_t DigestLength, THashAlgorithm Hash, std::uint32_t EmBits,
           PMPInteger& F);
bool EMSA3Verification(PMPInteger F, const void* Digest, std::size_t DigestLength,
                       THashAlgorithm Hash, std::uint32_t EmBits);

// EMSA3 over a DigestInfo the caller built (RFC 8017's EMSA-PKCS1-v1_5
// for any hash): 01 FF .. FF 00 DigestInfo in floor(emBits / 8) bytes,
// with at least eight FF bytes (emBits >= 8 Length + 80).
void EMSA3DigestInfo(const void* DigestInfo, std::size_t Length, std::uint32_t EmBits,
                     PMPInteger& F);
bool EMSA3DigestInfoVerification(PMPInteger F, const void* DigestInfo, std::size_t Length,
                                 std::uint32_t EmBits);

void EMSA3MD5SHA1(const void* Digest, std::size_t DigestLength, std::uint32_t EmBits,
                  PMPInteger& F);
bool EMSA3MD5SHA1Verification(PMPInteger F, const void* Digest, std::size_t DigestLength,
                              std::uint32_t EmBits);

}  // namespace halvex
