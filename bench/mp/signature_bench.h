// What the RSA, DSA and ECDSA benchmarks share: nonces and salts from a
// Yarrow generator (as in use), the digest both sides sign, and OpenSSL's
// side of signing and verification (keys: openssl_keys.h).
#pragma once

#include <openssl/evp.h>

#include <string>

#include "bench/common/ratio.h"
#include "bench/mp/openssl_keys.h"
#include "toolkit/mp/int/mp_integer.h"

namespace halvex::bench {

// Installs, once, a reseeded Yarrow generator with the server's gate of 10
// blocks as the source of random integers (nonces, PSS salts).
void UseYarrowNonces();

// The SHA-256 digest both sides sign.
extern const std::string kDigest;

// OpenSSL's signature of kDigest, and the bodies of its signing and
// verification with the key's default parameters.
std::string OsslSign(EVP_PKEY* key);
vellmark::bench::TBody OsslSignBody(EVP_PKEY* key);
vellmark::bench::TBody OsslVerifyBody(EVP_PKEY* key);

}  // namespace halvex::bench
