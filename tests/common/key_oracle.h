// What OpenSSL reads from the same key files and certificates, as the
// oracle of the key-reader tests: the integers of a key as unsigned
// big-endian bytes, next to ours.
#pragma once

#include <openssl/evp.h>

#include <memory>
#include <string>

#include "toolkit/mp/int/mp_integer.h"

namespace halvex::test {

struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// A private or public key file, PEM or DER; null when OpenSSL cannot read it.
Pkey OpenSslKeyFile(const std::string& bytes);
// The public key of a DER certificate.
Pkey OpenSslCertificateKey(const std::string& der);
// The SubjectPublicKeyInfo DER of a DER certificate.
std::string OpenSslCertificateSpki(const std::string& der);

// A BIGNUM parameter of the key ("n", "e", "d", "rsa-factor1", "p", "q",
// "g", "pub", "priv", "qx", "qy", "order", ...) as unsigned big-endian
// bytes without leading zeros; "?" when the key has none.
std::string OpenSslParameter(EVP_PKEY* key, const char* name);

// Ours in the same form.
std::string Bytes(PMPInteger x);

}  // namespace halvex::test
