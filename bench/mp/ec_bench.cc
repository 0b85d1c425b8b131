// ECDSA P-256 and P-384: signing and verification of a SHA-256 digest by
// halvex and by OpenSSL on the same keys.
#include <openssl/core_names.h>

#include <map>
#include <string>

#include "bench/mp/signature_bench.h"
#include "toolkit/mp/ec/ec_named_curves.h"
#include "toolkit/mp/ec/ec_point_format.h"
#include "toolkit/mp/ec/ec_schemes.h"

namespace {

using namespace halvex;
using namespace halvex::bench;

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

template <const char* Group, const char* Oid>
void EcSignHalvex(benchmark::State& state) {
  UseSeededNonces();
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

BENCHMARK(EcSignHalvex<kP256, kP256Oid>)->Name("ecdsa-p256-sign/halvex");
BENCHMARK(EcSignOpenSSL<kP256, kP256Oid>)->Name("ecdsa-p256-sign/openssl");
BENCHMARK(EcVerifyHalvex<kP256, kP256Oid>)->Name("ecdsa-p256-verify/halvex");
BENCHMARK(EcVerifyOpenSSL<kP256, kP256Oid>)->Name("ecdsa-p256-verify/openssl");
BENCHMARK(EcSignHalvex<kP384, kP384Oid>)->Name("ecdsa-p384-sign/halvex");
BENCHMARK(EcSignOpenSSL<kP384, kP384Oid>)->Name("ecdsa-p384-sign/openssl");
BENCHMARK(EcVerifyHalvex<kP384, kP384Oid>)->Name("ecdsa-p384-verify/halvex");
BENCHMARK(EcVerifyOpenSSL<kP384, kP384Oid>)->Name("ecdsa-p384-verify/openssl");

}  // namespace
