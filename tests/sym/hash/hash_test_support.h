// Helpers shared by the digest tests: hex conversion and digesting a
// message with an OpenSSL EVP digest (tests/common/openssl_digest.h) as the
// independent oracle.
#pragma once

#include <openssl/evp.h>

#include <string>
#include <string_view>

#include "tests/common/hex.h"
#include "tests/common/openssl_digest.h"
#include "toolkit/sym/hash/hash.h"

namespace halvex::test {

inline std::string Hex(std::string_view bytes) { return BytesToHex(bytes); }

inline std::string OpenSslDigestOf(const EVP_MD* md, std::string_view message) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(message.data(), message.size(), out, &size, md, nullptr) != 1) return {};
  return std::string(reinterpret_cast<const char*>(out), size);
}

constexpr THashAlgorithm kAllAlgorithms[] = {haSHA1,   haMD5,    haRipeMD160, haSHA256,
                                             haSHA384, haSHA512, haMD2,       haSHA224};

}  // namespace halvex::test
