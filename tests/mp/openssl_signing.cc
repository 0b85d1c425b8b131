/*
 * Wraps OpenSSL's EVP and PEM calls for loading a key, reading its integers, signing and
 * verifying; contexts live for one call, and a key passed in stays the caller's to free.
 */
#include "tests/mp/openssl_signing.h"

#include <openssl/pem.h>

#include <gtest/gtest.h>

#include "tests/common/openssl_digest.h"
#include "tests/mp/mp_bignum.h"

namespace halvex::test {

MPInt BNParam(EVP_PKEY* key, const char* name) {
  BIGNUM* b = nullptr;
  EXPECT_EQ(EVP_PKEY_get_bn_param(key, name, &b), 1) << name;
  MPInt out = FromBN(b);
  // FromBN went through hex text, so out shares nothing with b.
  BN_free(b);
  return out;
}

std::string OpenSSLSign(EVP_PKEY* key, THashAlgorithm h, const std::string& msg) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestSignInit(ctx, nullptr, OpenSslDigest(h), nullptr, key);
  std::size_t n = 0;
  // With a null buffer this call only reports the largest signature size. The second call sets n
  // to the real length, which can be shorter for DER signatures, hence the resize.
  EVP_DigestSign(ctx, nullptr, &n, reinterpret_cast<const unsigned char*>(msg.data()), msg.size());
  std::string sig(n, '\0');
  EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &n,
                 reinterpret_cast<const unsigned char*>(msg.data()), msg.size());
  EVP_MD_CTX_free(ctx);
  sig.resize(n);
  return sig;
}

bool OpenSSLVerify(EVP_PKEY* key, THashAlgorithm h, const std::string& msg,
                   const std::string& sig) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestVerifyInit(ctx, nullptr, OpenSslDigest(h), nullptr, key);
  const int r =
      EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(sig.data()), sig.size(),
                       reinterpret_cast<const unsigned char*>(msg.data()), msg.size());
  EVP_MD_CTX_free(ctx);
  // Errors come back as 0 or negative values, so a malformed signature counts as rejected.
  return r == 1;
}

PKey ReadPemPrivateKey(const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  PKey key(PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr));
  BIO_free(bio);
  return key;
}

}  // namespace halvex::test
