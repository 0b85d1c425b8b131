// Helpers shared by the cipher tests: hex conversion, deterministic test
// bytes and OpenSSL's AES block function as an independent oracle.
#pragma once

#include <openssl/evp.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/common/hex.h"

namespace halvex::cipher_test {

using Bytes = test::ByteVector;

inline Bytes FromHex(const std::string& hex) { return test::HexToByteVector(hex); }
inline std::string ToHex(const Bytes& bytes) { return test::BytesToHex(bytes); }
inline std::string ToHex(const std::string& bytes) { return test::BytesToHex(bytes); }

// Deterministic test bytes.
inline Bytes Pattern(std::size_t n, std::uint32_t seed) {
  Bytes out(n);
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& b : out) {
    x = x * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(x >> 16);
  }
  return out;
}

struct EvpCtxDeleter {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using EvpCtx = std::unique_ptr<EVP_CIPHER_CTX, EvpCtxDeleter>;

// Runs an OpenSSL cipher without padding over data.
inline Bytes Evp(const EVP_CIPHER* cipher, const Bytes& key, const Bytes& iv, const Bytes& data,
                 bool encrypt) {
  EvpCtx ctx(EVP_CIPHER_CTX_new());
  if (!EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key.data(), iv.empty() ? nullptr : iv.data(),
                         encrypt ? 1 : 0)) {
    throw std::runtime_error("EVP_CipherInit_ex failed");
  }
  EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
  Bytes out(data.size() + 32);
  int n = 0, m = 0;
  if (!EVP_CipherUpdate(ctx.get(), out.data(), &n, data.data(), static_cast<int>(data.size())) ||
      !EVP_CipherFinal_ex(ctx.get(), out.data() + n, &m)) {
    throw std::runtime_error("EVP_CipherUpdate failed");
  }
  out.resize(static_cast<std::size_t>(n + m));
  return out;
}

inline const EVP_CIPHER* AesEcb(std::size_t key_size) {
  return key_size == 16   ? EVP_aes_128_ecb()
         : key_size == 24 ? EVP_aes_192_ecb()
                          : EVP_aes_256_ecb();
}

// The AES forward or inverse cipher on one block, by OpenSSL.
inline Bytes AesBlock(const Bytes& key, const Bytes& block, bool encrypt = true) {
  return Evp(AesEcb(key.size()), key, {}, block, encrypt);
}

inline Bytes Xor(const Bytes& a, const Bytes& b) {
  Bytes out(a);
  for (std::size_t i = 0; i < out.size() && i < b.size(); ++i) out[i] ^= b[i];
  return out;
}

}  // namespace halvex::cipher_test
