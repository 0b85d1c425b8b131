// DSA and Nyberg-Rueppel signatures with appendix over prime-field groups
// (IEEE 1363-2000 sections 7.2.5, 7.2.6 and 8.2).
//
//   std::uint8_t sig[80];
//   std::size_t n = DLSSASignatureGeneration(priv, msg, len, sizeof sig, sig,
//                                            true, haSHA256);
//   bool ok = DLSSASignatureVerification(pub, msg, len, haSHA256, true, n, sig);
//
// `der` selects the signature format of dl_signature_format.h. Nonces k
// are drawn uniformly from [1, Q - 1] through the integer library's random
// source; a signature with c = 0 or d = 0 is drawn again. Verification
// returns false, never raises, for a malformed signature, values out of
// range, or a public key that fails the check 1 < Y < P, Y^Q mod P = 1
// (run once per key and remembered); only an unsupported scheme or hash
// identifier raises its error.
#pragma once

#include <cstddef>

#include "toolkit/mp/dl/dl_types.h"
#include "toolkit/sym/hash/hash.h"

namespace halvex {

// Signature length in bytes; errors "DLSSASignatureGeneration: Unsupported
// scheme" and "DLSSASignatureGeneration: Unsupported hash algorithm"; a
// short buffer fails the assertion "Assertion failure" (unit MpDL).
std::size_t DLSSASignatureGeneration(const TDLPrivateKey& Key, const void* Message,
                                     std::size_t Length, std::size_t BufferLength, void* Buffer,
                                     bool Der, THashAlgorithm Hash);
bool DLSSASignatureVerification(const TDLPublicKey& Key, const void* Message, std::size_t Length,
                                THashAlgorithm Hash, bool Der, std::size_t SignatureLength,
                                const void* Signature);

// The same from a digest of Hash (DigestSize bytes).
std::size_t DLSSASignDigest(const TDLPrivateKey& Key, const void* Digest, THashAlgorithm Hash,
                            std::size_t BufferLength, void* Buffer, bool Der);
bool DLSSAVerifyDigest(const TDLPublicKey& Key, const void* Digest, THashAlgorithm Hash, bool Der,
                       std::size_t SignatureLength, const void* Signature);

// Ephemeral pair: K uniform in [1, Q - 1], U = G^K mod P.
void DLEphemeralKey(const TDLDomainParameters& Params, PMPInteger& K, PMPInteger& U);

// DLSP_DSA: c = u mod Q, d = (c x + f) / k mod Q.
void DLSP_DSA(const TDLPrivateKey& Key, PMPInteger F, PMPInteger& C, PMPInteger& D);
// 0 < c, d < Q; valid when (G^(f/d) Y^(c/d) mod P) mod Q = c (one
// simultaneous exponentiation, MPDualExpMod).
bool DLVP_DSA(const TDLPublicKey& Key, PMPInteger F, PMPInteger C, PMPInteger D);
// DLSP_NR: c = (u + f) mod Q, d = (k - x c) mod Q.
void DLSP_NR(const TDLPrivateKey& Key, PMPInteger F, PMPInteger& C, PMPInteger& D);
// 0 < c < Q, 0 <= d < Q; F = (c - (G^d Y^c mod P)) mod Q.
bool DLVP_NR(const TDLPublicKey& Key, PMPInteger C, PMPInteger D, PMPInteger& F);

// True when P is odd, Q > 1, 1 < Y < P and Y^Q mod P = 1.
bool DLPublicKeyValid(const TDLPublicKey& Key);

}  // namespace halvex
