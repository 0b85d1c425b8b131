// ECDSA P-256 and P-384: signing and verification of a SHA-256 digest by
// halvex and by OpenSSL on the same keys. Nonces come from a Yarrow
// generator; both sides sign in constant time (OpenSSL with its P-256 code
// and its Montgomery ladder for P-384).
#include <openssl/core_names.h>

#include <map>
#include <memory>
#include <string>

#include "bench/mp/signature_bench.h"
#include "toolkit/mp/ec/ec_named_curves.h"
#include "toolkit/mp/ec/ec_point_format.h"
#include "toolkit/mp/ec/ec_schemes.h"

namespace {

using namespace halvex;
using namespace halvex::bench;
using vellmark::bench::Keep;
using vellmark::bench::TBody;

struct EcKeys {
  EVP_PKEY* ossl;
  TECPrivateKey priv;
  TECPublicKey pub;
};

// Makes one key per group on first request and returns the same one afterwards; oid matters only
// on that first call. Bodies keep references to the entry, which stay valid because a std::map
// does not move its elements when others are added.
EcKeys& Ec(const char* group, const char* oid) {
  static std::map<std::string, EcKeys> keys;
  auto it = keys.find(group);
  if (it != keys.end()) return it->second;
  EcKeys& k = keys[group];
  k.ossl = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", group);
  LoadNamedCurve(oid, k.priv.Curve);
  // The public key needs its curve before ECOctetsToPoint below decodes the point on it.
  ECCurveCopy(k.priv.Curve, k.pub.Curve);
  k.priv.S = BNParam(k.ossl, OSSL_PKEY_PARAM_PRIV_KEY);
  // Ample for both curves: an uncompressed P-384 point takes 1 + 2 * 48 = 97 bytes. The call below
  // stores the actual length in n.
  unsigned char point[200];
  std::size_t n = 0;
  EVP_PKEY_get_octet_string_param(k.ossl, OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point, &n);
  ECOctetsToPoint(point, n, k.pub.Curve, k.pub.W);
  return k;
}

TBody EcSignHalvex(const char* group, const char* oid) {
  UseYarrowNonces();
  EcKeys& k = Ec(group, oid);
  return [&k](std::uint64_t n) {
    std::uint8_t sig[160];
    for (std::uint64_t i = 0; i < n; ++i)
      Keep(ECSSASignDigest(k.priv, kDigest.data(), haSHA256, sizeof sig, sig, true));
  };
}

TBody EcVerifyHalvex(const char* group, const char* oid) {
  EcKeys& k = Ec(group, oid);
  // Signed once by OpenSSL in the set-up, so the timed loop holds verification alone and a
  // mismatch between the libraries shows up as a failed row.
  auto sig = std::make_shared<const std::string>(OsslSign(k.ossl));
  return [&k, sig](std::uint64_t n) {
    for (std::uint64_t i = 0; i < n; ++i) {
      if (!ECSSAVerifyDigest(k.pub, kDigest.data(), haSHA256, true, sig->size(), sig->data())) {
        vellmark::bench::Fail("halvex verify failed");
        return;
      }
    }
  };
}

const bool kRegistered = [] {
  struct Curve {
    const char* row;
    const char* group;
    const char* oid;
  };
  // The set-ups capture c by value because they run from main, long after this loop and its list
  // are gone. The copied pointers remain good, since they point to string literals.
  for (const Curve& c : {Curve{"ecdsa-p256", "P-256", "1.2.840.10045.3.1.7"},
                         Curve{"ecdsa-p384", "P-384", "1.3.132.0.34"}}) {
    vellmark::bench::Pair(
        std::string(c.row) + "-sign", [c] { return EcSignHalvex(c.group, c.oid); },
        [c] { return OsslSignBody(Ec(c.group, c.oid).ossl); });
    vellmark::bench::Pair(
        std::string(c.row) + "-verify", [c] { return EcVerifyHalvex(c.group, c.oid); },
        [c] { return OsslVerifyBody(Ec(c.group, c.oid).ossl); });
  }
  return true;
}();

}  // namespace
