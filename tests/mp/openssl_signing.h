// OpenSSL as the other side of the signature tests: its keys, their
// integers as PMPInteger values, and signing and verification of a message
// with one of its EVP keys and the digest of a hash identifier.
#pragma once

#include <openssl/evp.h>

#include <memory>
#include <string>

#include "toolkit/mp/int/mp_integer.h"
#include "toolkit/sym/hash/hash.h"

namespace halvex::test {

struct PKeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using PKey = std::unique_ptr<EVP_PKEY, PKeyFree>;

// The key's integer parameter `name` (OSSL_PKEY_PARAM_...).
MPInt BNParam(EVP_PKEY* key, const char* name);
// The private key of a PEM file (PKCS #8 or traditional).
PKey ReadPemPrivateKey(const std::string& pem);

std::string OpenSSLSign(EVP_PKEY* key, THashAlgorithm h, const std::string& msg);
bool OpenSSLVerify(EVP_PKEY* key, THashAlgorithm h, const std::string& msg, const std::string& sig);

}  // namespace halvex::test
