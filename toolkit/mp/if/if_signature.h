// RSA and Rabin-Williams signatures with appendix (IEEE 1363 IFSSA): the
// entry points that sign and verify a message or a digest the caller
// computed, in any scheme, key representation and encoding.
//
//   TIFPrivateKey key = ...;          // ifRSA1, krCRT
//   std::uint8_t sig[512];
//   std::size_t n = IFSSASignatureGeneration(key, msg, msg_len, sizeof sig, sig,
//                                            ieEMSA4, haSHA256, haSHA256);
//   bool ok = IFSSASignatureVerification(pub, msg, msg_len, ieEMSA4, haSHA256,
//                                        haSHA256, n, sig);
//
// Signatures are the signature integer in its minimal big-endian length
// (no leading zero bytes). Verification judges a signature by its value:
// leading zero bytes do not count, and what is longer than the modulus
// after them is refused at once. It returns false, never an error, for a
// signature that does not verify, for a key or hash that does not suit the
// encoding, and for a malformed key. Errors: unsupported digests
// ("IFSSASignatureGeneration: Unsupported hash algorithm",
// "IFSSASignatureVerification: Unsupported hash algorithm"), a short output
// buffer ("Insufficient buffer: <needed> - <buffer length>"); unmet signing
// preconditions are assertions (unit MpIF).
#pragma once

#include <cstddef>
#include <cstdint>

#include "toolkit/mp/if/if_types.h"

namespace halvex {

std::size_t IFSSASignatureGeneration(const TIFPrivateKey& Key, const void* Message,
                                     std::size_t MessageLength, std::size_t BufferLength,
                                     void* Buffer, TIFEncoding Encoding, THashAlgorithm MGFHash,
                                     THashAlgorithm Hash);

bool IFSSASignatureVerification(const TIFPublicKey& Key, const void* Message,
                                std::size_t MessageLength, TIFEncoding Encoding,
                                THashAlgorithm MGFHash, THashAlgorithm Hash,
                                std::size_t SignatureLength, const void* Signature);

// From a digest: Digest is Hash's digest of the message (36 bytes MD5 ||
// SHA-1 for ieEMSA3MD5SHA1); EmptyMessage tells EMSA2 the message was
// empty.
std::size_t IFSSASignDigest(const TIFPrivateKey& Key, const void* Digest, std::size_t DigestLength,
                            bool EmptyMessage, std::size_t BufferLength, void* Buffer,
                            TIFEncoding Encoding, THashAlgorithm MGFHash, THashAlgorithm Hash);

bool IFSSAVerifyDigest(const TIFPublicKey& Key, const void* Digest, std::size_t DigestLength,
                       bool EmptyMessage, TIFEncoding Encoding, THashAlgorithm MGFHash,
                       THashAlgorithm Hash, std::size_t SignatureLength, const void* Signature);

}  // namespace halvex
