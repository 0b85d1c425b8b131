// Helpers shared by the digest tests: hex conversion and digesting a
// message with an OpenSSL EVP digest as the independent oracle.
#pragma once

#include <openssl/evp.h>

#include <string>
#include <string_view>

#include "toolkit/sym/hash/hash.h"

namespace halvex::test {

inline std::string Hex(std::string_view bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// The EVP digest of the same algorithm; nullptr for MD2, which the
// installed OpenSSL does not provide.
inline const EVP_MD* OpenSslDigest(THashAlgorithm algorithm) {
  switch (algorithm) {
    case haSHA1: return EVP_sha1();
    case haMD5: return EVP_md5();
    case haRipeMD160: return EVP_ripemd160();
    case haSHA256: return EVP_sha256();
    case haSHA384: return EVP_sha384();
    case haSHA512: return EVP_sha512();
    case haSHA224: return EVP_sha224();
    default: return nullptr;
  }
}

inline std::string OpenSslDigestOf(const EVP_MD* md, std::string_view message) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(message.data(), message.size(), out, &size, md, nullptr) != 1) return {};
  return std::string(reinterpret_cast<const char*>(out), size);
}

constexpr THashAlgorithm kAllAlgorithms[] = {haSHA1,   haMD5,    haRipeMD160, haSHA256,
                                             haSHA384, haSHA512, haMD2,       haSHA224};

}  // namespace halvex::test
