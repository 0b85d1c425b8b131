// The PKCS #1 signature algorithm identifiers (RSA with a digest) and
// their translation to and from hash identifiers.
#pragma once

#include <string>
#include <string_view>

#include "toolkit/sym/hash/hash.h"

namespace halvex {

// Dotted OID of RSA with Hash: "1.2.840.113549.1.1.5" for haSHA1, ...;
// error "Algorithm not supported" for RIPEMD-160, SHA-224 and unknown
// identifiers.
std::string RSASignatureOID(THashAlgorithm Hash);

// True and Hash set for the PKCS #1 OIDs of MD2, MD5, SHA-1, SHA-256,
// SHA-384, SHA-512 and the OIW forms of MD2, MD5 and SHA-1 ("1.3.14.3.2.24",
// ".25", ".29"); false (Hash untouched) otherwise.
bool RSASignatureOIDToHash(std::string_view Text, THashAlgorithm& Hash) noexcept;

}  // namespace halvex
