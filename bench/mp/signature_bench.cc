/*
 * Sets up the random source for our side and OpenSSL's signing and verification bodies. Contexts
 * and the signature to verify are prepared before a body is returned, so its loop holds just the
 * operation itself. Shared pointers keep the contexts alive with the bodies.
 */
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
  // The source's callback captures this and its address is installed globally, so the object must
  // neither move nor die while integers are drawn. The reseed comes before the installation.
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

// The function-local static gives the object a fixed address until exit; later calls do nothing.
void UseYarrowNonces() { static YarrowNonces nonces; }

const std::string kDigest(32, '\x5a');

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
      // Reset each time, since EVP_PKEY_sign replaces the capacity with the actual length.
      std::size_t length = sizeof sig;
      EVP_PKEY_sign(owned.get(), sig, &length,
                    reinterpret_cast<const unsigned char*>(kDigest.data()), 32);
      vellmark::bench::Keep(sig);
    }
  };
}

vellmark::bench::TBody OsslVerifyBody(EVP_PKEY* key) {
  // Signed once here, so that the loop only verifies.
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
