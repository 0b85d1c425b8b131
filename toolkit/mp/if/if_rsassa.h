// RSASSA-PSS and RSASSA-PKCS1-v1_5 exactly as RFC 8017 defines them: the
// forms that X.509 certificates, revocation lists and CMS carry.
//
// They differ from the toolkit's own ieEMSA4 and ieEMSA3 in three ways
// that matter to other implementations: PSS ends with the trailer field
// BC for every hash (ieEMSA4 ends SHA-1 and RIPEMD-160 signatures with
// 33 CC) and takes the salt length from its parameters; PKCS #1 v1.5
// writes the standard DigestInfo for every hash, SHA-224 included
// (ieEMSA3 places a SHA-224 digest without one); and signatures are
// written in exactly the modulus length. Verification takes signatures of
// at most the modulus length (a shorter one stands for one with leading
// zero octets, which the toolkit's own signatures leave out) and refuses
// longer ones even when they only add zero octets, as RFC 8017 8.1.2 and
// 8.2.2 require.
//
//   TPSSParameters pss{haSHA256, haSHA256, 32};
//   std::size_t n = RSASSAPSSSign(key, tbs.data(), tbs.size(), pss, sizeof sig, sig);
//   bool ok = RSASSAPSSVerify(pub, tbs.data(), tbs.size(), pss, n, sig);
//
// Keys must be plain RSA (ifRSA1); other schemes verify as false and fail
// the assertion "Assertion failure" (unit MpIF) when signing. Hashes
// without a digest class raise "<operation>: Unsupported hash algorithm".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "toolkit/mp/if/if_types.h"

namespace halvex {

// The RSASSA-PSS parameters (RFC 8017 A.2.3); the defaults are RFC 4055's.
struct TPSSParameters {
  THashAlgorithm Hash = haSHA1;
  THashAlgorithm MGFHash = haSHA1;  // the hash of MGF1
  std::size_t SaltLength = 20;
};

bool RSASSAPSSVerify(const TIFPublicKey& Key, const void* Message, std::size_t MessageLength,
                     const TPSSParameters& Parameters, std::size_t SignatureLength,
                     const void* Signature);
// The salt comes from the process's random source.
std::size_t RSASSAPSSSign(const TIFPrivateKey& Key, const void* Message, std::size_t MessageLength,
                          const TPSSParameters& Parameters, std::size_t BufferLength, void* Buffer);

// The DER DigestInfo { AlgorithmIdentifier { hash OID, NULL }, OCTET
// STRING digest } of RFC 8017 9.2 for every hash of the family, SHA-224
// included; empty text for an identifier without a digest class.
std::string PKCS1DigestInfo(THashAlgorithm Hash, std::string_view Digest);

bool RSASSAPKCS1Verify(const TIFPublicKey& Key, const void* Message, std::size_t MessageLength,
                       THashAlgorithm Hash, std::size_t SignatureLength, const void* Signature);
std::size_t RSASSAPKCS1Sign(const TIFPrivateKey& Key, const void* Message,
                            std::size_t MessageLength, THashAlgorithm Hash,
                            std::size_t BufferLength, void* Buffer);

}  // namespace halvex
