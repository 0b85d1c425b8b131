// ECDSA P-256 and P-384, DSA 2048/256: signing and verification of a
// SHA-256 digest by halvex and by OpenSSL on the same keys.
#include <benchmark/benchmark.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>

#include "toolkit/mp/dl/dl_schemes.h"
#include "toolkit/mp/ec/ec_named_curves.h"
#include "toolkit/mp/ec/ec_point_format.h"
#include "toolkit/mp/ec/ec_schemes.h"
#include "toolkit/mp/int/mp_convert.h"
#include "toolkit/mp/int/mp_random.h"
#include "toolkit/mp/internal/mp_magnitude.h"

namespace {

using namespace halvex;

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

BenchRandom& Random() {
  static BenchRandom r;
  return r;
}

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

struct EcKeys {
  EVP_PKEY* ossl;
  TECPrivateKey priv;
  TECPublicKey pub;
};

EcKeys& Ec(const char* group, const char* oid) {
  static std::map<std::string, EcKeys> keys;
  auto it = keys.find(group);
  if (it != keys.end()) return it->second;
  EcKeys& k = keys[group];
  k.ossl = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", group);
  LoadNamedCurve(oid, k.priv.Curve);
  ECCurveCopy(k.priv.Curve, k.pub.Curve);
  k.priv.S = BNParam(k.ossl, OSSL_PKEY_PARAM_PRIV_KEY);
  unsigned char point[200];
  std::size_t n = 0;
  EVP_PKEY_get_octet_string_param(k.ossl, OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point, &n);
  ECOctetsToPoint(point, n, k.pub.Curve, k.pub.W);
  return k;
}

struct DsaKeys {
  EVP_PKEY* ossl;
  TDLPrivateKey priv;
  TDLPublicKey pub;
};

DsaKeys& Dsa() {
  static DsaKeys k = [] {
    DsaKeys d;
    std::ifstream in(std::string(VELLMARK_SOURCE_DIR) + "/tests/fixtures/mp/dl/dsa_2048_256.pem");
    std::string pem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    d.ossl = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    d.priv.Scheme = d.pub.Scheme = dlDSAEMSA1;
    d.priv.Params.P = BNParam(d.ossl, OSSL_PKEY_PARAM_FFC_P);
    d.priv.Params.Q = BNParam(d.ossl, OSSL_PKEY_PARAM_FFC_Q);
    d.priv.Params.G = BNParam(d.ossl, OSSL_PKEY_PARAM_FFC_G);
    d.priv.X = BNParam(d.ossl, OSSL_PKEY_PARAM_PRIV_KEY);
    DLDomainParametersCopy(d.priv.Params, d.pub.Params);
    d.pub.Y = BNParam(d.ossl, OSSL_PKEY_PARAM_PUB_KEY);
    return d;
  }();
  return k;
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

template <const char* Group, const char* Oid>
void EcSignHalvex(benchmark::State& state) {
  Random();
  EcKeys& k = Ec(Group, Oid);
  std::uint8_t sig[160];
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        ECSSASignDigest(k.priv, kDigest.data(), haSHA256, sizeof sig, sig, true));
  }
}

template <const char* Group, const char* Oid>
void EcVerifyHalvex(benchmark::State& state) {
  EcKeys& k = Ec(Group, Oid);
  const std::string sig = OsslSign(k.ossl);
  for (auto _ : state) {
    if (!ECSSAVerifyDigest(k.pub, kDigest.data(), haSHA256, true, sig.size(), sig.data())) {
      state.SkipWithError("halvex verify failed");
    }
  }
}

template <const char* Group, const char* Oid>
void EcSignOpenSSL(benchmark::State& state) {
  OsslSignBench(state, Ec(Group, Oid).ossl);
}

template <const char* Group, const char* Oid>
void EcVerifyOpenSSL(benchmark::State& state) {
  OsslVerifyBench(state, Ec(Group, Oid).ossl);
}

constexpr char kP256[] = "P-256", kP256Oid[] = "1.2.840.10045.3.1.7";
constexpr char kP384[] = "P-384", kP384Oid[] = "1.3.132.0.34";

void DsaSignHalvex(benchmark::State& state) {
  Random();
  DsaKeys& k = Dsa();
  std::uint8_t sig[80];
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        DLSSASignDigest(k.priv, kDigest.data(), haSHA256, sizeof sig, sig, true));
  }
}

void DsaVerifyHalvex(benchmark::State& state) {
  DsaKeys& k = Dsa();
  const std::string sig = OsslSign(k.ossl);
  for (auto _ : state) {
    if (!DLSSAVerifyDigest(k.pub, kDigest.data(), haSHA256, true, sig.size(), sig.data())) {
      state.SkipWithError("halvex verify failed");
    }
  }
}

void DsaSignOpenSSL(benchmark::State& state) { OsslSignBench(state, Dsa().ossl); }
void DsaVerifyOpenSSL(benchmark::State& state) { OsslVerifyBench(state, Dsa().ossl); }

BENCHMARK(EcSignHalvex<kP256, kP256Oid>)->Name("ecdsa-p256-sign/halvex");
BENCHMARK(EcSignOpenSSL<kP256, kP256Oid>)->Name("ecdsa-p256-sign/openssl");
BENCHMARK(EcVerifyHalvex<kP256, kP256Oid>)->Name("ecdsa-p256-verify/halvex");
BENCHMARK(EcVerifyOpenSSL<kP256, kP256Oid>)->Name("ecdsa-p256-verify/openssl");
BENCHMARK(EcSignHalvex<kP384, kP384Oid>)->Name("ecdsa-p384-sign/halvex");
BENCHMARK(EcSignOpenSSL<kP384, kP384Oid>)->Name("ecdsa-p384-sign/openssl");
BENCHMARK(EcVerifyHalvex<kP384, kP384Oid>)->Name("ecdsa-p384-verify/halvex");
BENCHMARK(EcVerifyOpenSSL<kP384, kP384Oid>)->Name("ecdsa-p384-verify/openssl");
BENCHMARK(DsaSignHalvex)->Name("dsa-2048-256-sign/halvex");
BENCHMARK(DsaSignOpenSSL)->Name("dsa-2048-256-sign/openssl");
BENCHMARK(DsaVerifyHalvex)->Name("dsa-2048-256-verify/halvex");
BENCHMARK(DsaVerifyOpenSSL)->Name("dsa-2048-256-verify/openssl");

}  // namespace
