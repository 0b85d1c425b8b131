// Digesting a message with an OpenSSL EVP digest
// (tests/common/openssl_digest.h), the independent oracle of the digest
// tests.
#pragma once

#include <openssl/evp.h>

#include <string>
#include <string_view>

#include "tests/common/openssl_digest.h"
#include "tests/sym/hash/hash_test_support.h"

namespace halvex::test {

inline std::string OpenSslDigestOf(const EVP_MD* md, std::string_view message) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(message.data(), message.size(), out, &size, md, nullptr) != 1) return {};
  return std::string(reinterpret_cast<const char*>(out), size);
}

}  // namespace halvex::test
