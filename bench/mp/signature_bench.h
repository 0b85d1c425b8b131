// What the RSA, DSA and ECDSA benchmarks share: nonces and salts from a
// Yarrow generator (as in use), key integers taken from OpenSSL keys, the
// digest both sides sign, and OpenSSL's side of signing and verification.
#pragma once

#include <openssl/evp.h>

#include <string>

#include "bench/common/ratio.h"
#include "toolkit/mp/int/mp_integer.h"

namespace halvex::bench {

// Installs, once, a reseeded Yarrow generator with the server's gate of 10
// blocks as the source of random integers (nonces, PSS salts).
void UseYarrowNonces();

// The key's integer parameter `name` (OSSL_PKEY_PARAM_...).
MPInt BNParam(EVP_PKEY* key, const char* name);
// The private key of a committed PEM fixture (path below tests/fixtures/).
EVP_PKEY* ReadFixtureKey(const std::string& relative);

// The SHA-256 digest both sides sign.
extern const std::string kDigest;

// OpenSSL's signature of kDigest, and the bodies of its signing and
// verification with the key's default parameters.
std::string OsslSign(EVP_PKEY* key);
vellmark::bench::TBody OsslSignBody(EVP_PKEY* key);
vellmark::bench::TBody OsslVerifyBody(EVP_PKEY* key);

}  // namespace halvex::bench
