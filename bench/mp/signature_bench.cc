#include "bench/mp/signature_bench.h"

#include <openssl/pem.h>

#include <fstream>
#include <iterator>
#include <random>

#include "toolkit/mp/int/mp_convert.h"
#include "toolkit/mp/int/mp_random.h"
#include "toolkit/mp/internal/mp_magnitude.h"

namespace halvex::bench {

namespace {

// Nonces for the benchmark from a seeded generator.
class BenchRandom : public TMPRandomSource {
 public:
  BenchRandom() { SetMPRandomSource(this); }
  void RandomMPInt(PMPInteger& X, std::uint32_t HighBit) override {
    const std::uint32_t limbs = (HighBit + 31) / 32;
    std::uint32_t le[64] = {};
    for (std::uint32_t i = 0; i < limbs; ++i) le[i] = static_cast<std::uint32_t>(rng_());
    if (HighBit % 32) le[limbs - 1] &= (1u << (HighBit % 32)) - 1;
    mp_internal::StoreMagnitude(X, le, limbs, 1, limbs);
    X->Sign = 1;
  }

 private:
  std::mt19937_64 rng_{42};
};

}  // namespace

void UseSeededNonces() { static BenchRandom r; }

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

void OsslSignBench(benchmark::State& state, EVP_PKEY* key) {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
  EVP_PKEY_sign_init(ctx);
  EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha256());
  unsigned char sig[200];
  for (auto _ : state) {
    std::size_t n = sizeof sig;
    EVP_PKEY_sign(ctx, sig, &n, reinterpret_cast<const unsigned char*>(kDigest.data()), 32);
    benchmark::DoNotOptimize(sig);
  }
  EVP_PKEY_CTX_free(ctx);
}

void OsslVerifyBench(benchmark::State& state, EVP_PKEY* key) {
  const std::string sig = OsslSign(key);
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
  EVP_PKEY_verify_init(ctx);
  EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha256());
  for (auto _ : state) {
    const int ok =
        EVP_PKEY_verify(ctx, reinterpret_cast<const unsigned char*>(sig.data()), sig.size(),
                        reinterpret_cast<const unsigned char*>(kDigest.data()), 32);
    if (ok != 1) state.SkipWithError("openssl verify failed");
  }
  EVP_PKEY_CTX_free(ctx);
}

}  // namespace halvex::bench
