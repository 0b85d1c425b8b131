// ECDSA and EC Nyberg-Rueppel signatures with appendix (IEEE 1363-2000
// sections 7.2.7, 7.2.8 and 8.2), over the curves of ec_types.h.
//
//   TECPrivateKey key;  LoadNamedCurve("1.2.840.10045.3.1.7", key.Curve);
//   ...                 // key.S = the private scalar
//   std::uint8_t sig[160];
//   std::size_t n = ECSSASignatureGeneration(key, msg, len, sizeof sig, sig,
//                                            true, haSHA256);
//   bool ok = ECSSASignatureVerification(pub, msg, len, haSHA256, true, n, sig);
//
// `der` selects the signature format of dl_signature_format.h. Nonces k
// are drawn uniformly from [1, N - 1] through the integer library's random
// source (the global generator); a signature with c = 0 or d = 0 is drawn
// again. Verification returns false, never raises, for a malformed
// signature, values out of range, a public point that is infinity or not
// on the curve, or a curve that cannot be used; only an unsupported scheme
// or hash identifier raises its error.
#pragma once

#include <cstddef>

#include "toolkit/mp/ec/ec_types.h"
#include "toolkit/sym/hash/hash.h"

namespace halvex {

// Signature length in bytes; errors "ECSSASignatureGeneration: Unsupported
// scheme" and "ECSSASignatureGeneration: Unsupported hash algorithm"; a
// short buffer fails the assertion "Assertion failure" (unit MpEC).
std::size_t ECSSASignatureGeneration(const TECPrivateKey& Key, const void* Message,
                                     std::size_t Length, std::size_t BufferLength, void* Buffer,
                                     bool Der, THashAlgorithm Hash);
bool ECSSASignatureVerification(const TECPublicKey& Key, const void* Message, std::size_t Length,
                                THashAlgorithm Hash, bool Der, std::size_t SignatureLength,
                                const void* Signature);

// The same from a digest of Hash (DigestSize bytes).
std::size_t ECSSASignDigest(const TECPrivateKey& Key, const void* Digest, THashAlgorithm Hash,
                            std::size_t BufferLength, void* Buffer, bool Der);
bool ECSSAVerifyDigest(const TECPublicKey& Key, const void* Digest, THashAlgorithm Hash, bool Der,
                       std::size_t SignatureLength, const void* Signature);

// Ephemeral pair: K uniform in [1, N - 1], V = K G (affine).
void ECEphemeralKey(const TECCurve& Curve, PMPInteger& K, TECPoint& V);

// Primitives on the message representative F.
// ECSP_DSA: c = V.x mod N, d = (c s + f) / k mod N.
void ECSP_DSA(const TECPrivateKey& Key, PMPInteger F, PMPInteger& C, PMPInteger& D);
// 0 < c, d < N; P = (f/d) G + (c/d) W not infinity and P.x mod N = c.
bool ECVP_DSA(const TECPublicKey& Key, PMPInteger F, PMPInteger C, PMPInteger D);
// ECSP_NR: c = (V.x + f) mod N, d = (k - s c) mod N.
void ECSP_NR(const TECPrivateKey& Key, PMPInteger F, PMPInteger& C, PMPInteger& D);
// 0 < c < N, 0 <= d < N; P = d G + c W not infinity; F = (c - P.x) mod N.
bool ECVP_NR(const TECPublicKey& Key, PMPInteger C, PMPInteger D, PMPInteger& F);

// True when W is a usable public point: not infinity and on the curve.
bool ECPublicKeyValid(const TECPublicKey& Key);

}  // namespace halvex
