// DSA 2048/256: signing and verification of a SHA-256 digest by halvex and
// by OpenSSL on the same key.
#include <openssl/core_names.h>

#include "bench/mp/signature_bench.h"
#include "toolkit/mp/dl/dl_schemes.h"

namespace {

using namespace halvex;
using namespace halvex::bench;

struct DsaKeys {
  EVP_PKEY* ossl;
  TDLPrivateKey priv;
  TDLPublicKey pub;
};

DsaKeys& Dsa() {
  static DsaKeys k = [] {
    DsaKeys d;
    d.ossl = ReadFixtureKey("mp/dl/dsa_2048_256.pem");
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

void DsaSignHalvex(benchmark::State& state) {
  UseSeededNonces();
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

BENCHMARK(DsaSignHalvex)->Name("dsa-2048-256-sign/halvex");
BENCHMARK(DsaSignOpenSSL)->Name("dsa-2048-256-sign/openssl");
BENCHMARK(DsaVerifyHalvex)->Name("dsa-2048-256-verify/halvex");
BENCHMARK(DsaVerifyOpenSSL)->Name("dsa-2048-256-verify/openssl");

}  // namespace
