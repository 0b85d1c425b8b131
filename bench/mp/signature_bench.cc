#include "bench/mp/signature_bench.h"

#include <openssl/pem.h>

#include <fstream>
#include <iterator>
#include <memory>

#include "toolkit/mp/int/mp_convert.h"
#include "toolkit/mp/int/mp_random.h"
#include "toolkit/random/yarrow.h"

namespace halvex::bench {

namespace {

// A blocking generator (its reseeds run in the caller), reseeded once,
// serving the random integers the way the global generator does.
class YarrowNonces {
 public:
  YarrowNonces()
      : FYarrow(true), FSource([this](std::uint8_t* out, std::size_t n) {
          FYarrow.Generator().GetRandom(out, n);
        }) {
    FYarrow.Entropy().ForceReseed("bench", 5, 0);
    FYarrow.Generator().SetGateThreshold(10);
    SetMPRandomSource(&FSource);
  }

 private:
  TYarrow FYarrow;
  TMPByteRandomSource FSource;
};

}  // namespace

void UseYarrowNonces() { static YarrowNonces nonces; }

MPInt BNParam(EVP_PKEY* key, const char* name) {
  BIGNUM* b = nullptr;
  EVP_PKEY_get_bn_param(key, name, &b);
  std::string bytes(static_cast<std::size_t>(BN_num_bytes(b)), '\0');
  BN_bn2bin(b, reinterpret_cast<unsigned char*>(bytes.data()));
  BN_free(b);
  MPInt out;
  OctetsToMPInt(out.ref(), bytes.data(), bytes.size());
  return out;
}

const std::string kDigest(32, '\x5a');

EVP_PKEY* ReadFixtureKey(const std::string& relative) {
  std::ifstream in(std::string(VELLMARK_SOURCE_DIR) + "/tests/fixtures/" + relative);
  std::string pem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  return key;
}

std::string OsslSign(EVP_PKEY* key) {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
  EVP_PKEY_sign_init(ctx);
  EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha256());
  unsigned char sig[200];
  std::size_t n = sizeof sig;
  EVP_PKEY_sign(ctx, sig, &n, reinterpret_cast<const unsigned char*>(kDigest.data()), 32);
  EVP_PKEY_CTX_free(ctx);
  return std::string(reinterpret_cast<char*>(sig), n);
}

vellmark::bench::TBody OsslSignBody(EVP_PKEY* key) {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
  EVP_PKEY_sign_init(ctx);
  EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha256());
  std::shared_ptr<EVP_PKEY_CTX> owned(ctx, EVP_PKEY_CTX_free);
  return [owned](std::uint64_t n) {
    unsigned char sig[1024];
    for (std::uint64_t i = 0; i < n; ++i) {
      std::size_t length = sizeof sig;
      EVP_PKEY_sign(owned.get(), sig, &length,
                    reinterpret_cast<const unsigned char*>(kDigest.data()), 32);
      vellmark::bench::Keep(sig);
    }
  };
}

vellmark::bench::TBody OsslVerifyBody(EVP_PKEY* key) {
  auto sig = std::make_shared<const std::string>(OsslSign(key));
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
  EVP_PKEY_verify_init(ctx);
  EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha256());
  std::shared_ptr<EVP_PKEY_CTX> owned(ctx, EVP_PKEY_CTX_free);
  return [owned, sig](std::uint64_t n) {
    for (std::uint64_t i = 0; i < n; ++i) {
      if (EVP_PKEY_verify(owned.get(), reinterpret_cast<const unsigned char*>(sig->data()),
                          sig->size(), reinterpret_cast<const unsigned char*>(kDigest.data()),
                          32) != 1) {
        vellmark::bench::Fail("OpenSSL rejected its own signature");
        return;
      }
    }
  };
}

}  // namespace halvex::bench
