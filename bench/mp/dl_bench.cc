// DSA 2048/256: signing and verification of a SHA-256 digest by halvex and
// by OpenSSL on the same key. Nonces come from a Yarrow generator; both
// sides sign in constant time.
#include <openssl/core_names.h>

#include <memory>
#include <string>

#include "bench/mp/signature_bench.h"
#include "toolkit/mp/dl/dl_schemes.h"

namespace {

using namespace halvex;
using namespace halvex::bench;
using vellmark::bench::Keep;
using vellmark::bench::TBody;

struct DsaKeys {
  EVP_PKEY* ossl;
  TDLPrivateKey priv;
  TDLPublicKey pub;
};

// Loads the key on the first call and keeps it for the life of the program, so the bodies may hold
// a reference to it. Both rows and both libraries use this one key.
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

TBody DsaSignHalvex() {
  // Done in the set-up, so that the nonce source is in place before the first signature and its
  // preparation is not timed.
  UseYarrowNonces();
  DsaKeys& k = Dsa();
  return [&k](std::uint64_t n) {
    std::uint8_t sig[80];
    for (std::uint64_t i = 0; i < n; ++i)
      Keep(DLSSASignDigest(k.priv, kDigest.data(), haSHA256, sizeof sig, sig, true));
  };
}

TBody DsaVerifyHalvex() {
  DsaKeys& k = Dsa();
  // OpenSSL makes the signature, so this row also checks that the two libraries agree.
  // std::function may copy the body; the shared pointer lets the copies use one string.
  auto sig = std::make_shared<const std::string>(OsslSign(k.ossl));
  return [&k, sig](std::uint64_t n) {
    for (std::uint64_t i = 0; i < n; ++i) {
      if (!DLSSAVerifyDigest(k.pub, kDigest.data(), haSHA256, true, sig->size(), sig->data())) {
        vellmark::bench::Fail("halvex verify failed");
        return;
      }
    }
  };
}

// Registers the rows before main starts. Only the set-ups are stored, so the key is not read until
// a selected row runs.
const bool kRegistered = [] {
  vellmark::bench::Pair("dsa-2048-256-sign", DsaSignHalvex,
                        [] { return OsslSignBody(Dsa().ossl); });
  vellmark::bench::Pair("dsa-2048-256-verify", DsaVerifyHalvex,
                        [] { return OsslVerifyBody(Dsa().ossl); });
  return true;
}();

}  // namespace
