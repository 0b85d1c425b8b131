// OpenSSL's ciphers as the independent oracle of the cipher tests: a
// cipher run without padding, and the AES block function.
#pragma once

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

#include "tests/sym/cipher/cipher_test_util.h"

namespace halvex::cipher_test {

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

}  // namespace halvex::cipher_test
