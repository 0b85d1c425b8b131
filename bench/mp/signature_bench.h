// What the DSA and ECDSA benchmarks share: seeded nonces, key integers
// taken from OpenSSL keys, the digest both sides sign, and OpenSSL's side of
// signing and verification.
#pragma once

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <string>

#include "toolkit/mp/int/mp_integer.h"

namespace halvex::bench {

// Installs the seeded nonce source (once).
void UseSeededNonces();

// The key's integer parameter `name` (OSSL_PKEY_PARAM_...).
MPInt BNParam(EVP_PKEY* key, const char* name);
// The private key of a committed PEM fixture (path below tests/fixtures/).
EVP_PKEY* ReadFixtureKey(const std::string& relative);

// The SHA-256 digest both sides sign.
extern const std::string kDigest;

// OpenSSL's signature of kDigest, and its sign and verify loops.
std::string OsslSign(EVP_PKEY* key);
void OsslSignBench(benchmark::State& state, EVP_PKEY* key);
void OsslVerifyBench(benchmark::State& state, EVP_PKEY* key);

}  // namespace halvex::bench
