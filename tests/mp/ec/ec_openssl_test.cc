// Cross-signing with OpenSSL: our ECDSA signatures verify there and
// OpenSSL's verify here, on every named curve; X9.62 point octets equal
// OpenSSL's in all three forms.
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tests/mp/mp_bignum.h"
#include "tests/mp/openssl_signing.h"
#include "toolkit/mp/ec/ec_arith.h"
#include "toolkit/mp/ec/ec_named_curves.h"
#include "toolkit/mp/ec/ec_point_format.h"
#include "toolkit/mp/ec/ec_schemes.h"
#include "toolkit/mp/int/mp_arith.h"

namespace halvex {
namespace {

using test::BNParam;
using test::FromBN;
using test::OpenSSLSign;
using test::OpenSSLVerify;
using test::PKey;

// Each case names one curve twice, by OID for the toolkit and by group name for OpenSSL, and both
// parameterised tests build their two sides from that pair. In the signature test OpenSSL
// generates the key, its private scalar and public point are carried over into toolkit keys, and
// each library then signs for the other to verify. The point test computes the same multiples of
// the generator on both sides and compares octets and coordinates. A separate test on a single
// curve covers octet strings that must be refused.
struct EcCase {
  const char* oid;
  const char* group;
};
// Test names show the curve, not the struct's bytes.
void PrintTo(const EcCase& c, std::ostream* os) { *os << c.group; }

class EcCross : public ::testing::TestWithParam<EcCase> {};

TEST_P(EcCross, SignaturesVerifyBothWays) {
  PKey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", GetParam().group));
  ASSERT_TRUE(key);
  TECPrivateKey priv;
  TECPublicKey pub;
  ASSERT_TRUE(LoadNamedCurve(GetParam().oid, priv.Curve));
  ECCurveCopy(priv.Curve, pub.Curve);
  // The scalar and the public point are both taken over from OpenSSL's key. Neither is computed
  // from the other here, so a signature that verifies shows that both arrived intact.
  priv.S = BNParam(key.get(), OSSL_PKEY_PARAM_PRIV_KEY);
  // The longest point here is secp521r1 uncompressed: 1 + 2 * 66 = 133 bytes.
  unsigned char point[200];
  std::size_t n = 0;
  ASSERT_EQ(
      EVP_PKEY_get_octet_string_param(key.get(), OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point, &n),
      1);
  ASSERT_TRUE(ECOctetsToPoint(point, n, pub.Curve, pub.W));
  // Nothing below refers to this object, but it has to stay alive while signatures are made.
  // Seeding from the group name keeps a curve's run independent of which curves ran before it.
  test::SeededRandom random(std::hash<std::string>{}(GetParam().group));
  // The digest lengths fall on both sides of the group order. SHA-1 is shorter than each order,
  // while SHA-384 has to be cut for curves of up to 256 bits, and both libraries must cut it
  // alike.
  for (THashAlgorithm h : {haSHA1, haSHA256, haSHA384}) {
    for (int i = 0; i < 4; ++i) {
      const std::string msg = "cross " + std::to_string(i);
      std::uint8_t sig[160];
      const std::size_t len =
          ECSSASignatureGeneration(priv, msg.data(), msg.size(), sizeof sig, sig, true, h);
      EXPECT_TRUE(OpenSSLVerify(key.get(), h, msg, std::string(reinterpret_cast<char*>(sig), len)))
          << GetParam().group << " hash " << h;
      const std::string theirs = OpenSSLSign(key.get(), h, msg);
      EXPECT_TRUE(ECSSASignatureVerification(pub, msg.data(), msg.size(), h, true, theirs.size(),
                                             theirs.data()))
          << GetParam().group << " hash " << h;
    }
  }
}

TEST_P(EcCross, PointOctetsEqualOpenSSLs) {
  TECCurve curve;
  ASSERT_TRUE(LoadNamedCurve(GetParam().oid, curve));
  const int nid = OBJ_txt2nid(GetParam().group);
  EC_GROUP* g = EC_GROUP_new_by_curve_name(nid);
  ASSERT_NE(g, nullptr);
  const point_conversion_form_t forms[] = {POINT_CONVERSION_COMPRESSED,
                                           POINT_CONVERSION_UNCOMPRESSED, POINT_CONVERSION_HYBRID};
  const TECPointForm ours[] = {pfCompressed, pfUncompressed, pfHybrid};
  // Starting at 1 avoids k = 0, which would give the point at infinity with no coordinates to
  // compare.
  for (int i = 1; i < 12; ++i) {
    BIGNUM* k = BN_new();
    BN_set_word(k, static_cast<BN_ULONG>(i * 1000003));
    EC_POINT* p = EC_POINT_new(g);
    // The scalar sits in the generator's slot and the other point is null, so this computes k G.
    EC_POINT_mul(g, p, k, nullptr, nullptr, nullptr);
    MPInt ki = FromBN(k);
    TECPoint mine;
    ECScalarMul(ki, curve.G, curve, mine);
    for (int f = 0; f < 3; ++f) {
      unsigned char buf[200];
      const std::size_t n = EC_POINT_point2oct(g, p, forms[f], buf, sizeof buf, nullptr);
      const std::string theirs(reinterpret_cast<char*>(buf), n);
      EXPECT_EQ(ECPointToOctets(mine, curve, ours[f]), theirs) << GetParam().group << " form " << f;
      TECPoint read;
      ASSERT_TRUE(ECOctetsToPoint(buf, n, curve, read)) << GetParam().group << " form " << f;
      EXPECT_EQ(test::MPToHex(read.X), test::MPToHex(mine.X));
      EXPECT_EQ(test::MPToHex(read.Y), test::MPToHex(mine.Y));
      // One byte more or less is no point.
      EXPECT_FALSE(ECOctetsToPoint(buf, n - 1, curve, read));
      buf[n] = 0;
      EXPECT_FALSE(ECOctetsToPoint(buf, n + 1, curve, read));
      // Hybrid form carries the whole Y as well as its parity, so the two can contradict each
      // other: 06 becomes 07 or the reverse. In compressed form the same flip would just select
      // the other root, which is a valid point.
      if (f == 2) {
        buf[0] ^= 1;  // hybrid with the wrong parity
        EXPECT_FALSE(ECOctetsToPoint(buf, n, curve, read));
      }
    }
    EC_POINT_free(p);
    BN_free(k);
  }
  EC_GROUP_free(g);
}

TEST(EcPointOctets, CompressedXMustBeBelowP) {
  TECCurve curve;
  ASSERT_TRUE(LoadNamedCurve("1.2.840.10045.3.1.7", curve));
  // x = P + 3 would reduce to a valid x: still rejected.
  std::string octets(1, '\x02');
  MPInt x(MPCopy(curve.P));
  MPAddWord(x.ref(), 3);
  std::string bytes = test::MPToBytes(x);
  // P + 3 still fits in 32 bytes on this curve, so the string has the proper 33 bytes and its
  // length gives no ground for refusal.
  octets += bytes;
  TECPoint p;
  EXPECT_FALSE(ECOctetsToPoint(octets.data(), octets.size(), curve, p));
  EXPECT_FALSE(ECOctetsToPoint("\x05", 1, curve, p));
  // A single 00 byte encodes infinity, so it is the extra byte that makes this one invalid.
  EXPECT_FALSE(ECOctetsToPoint("\x00\x00", 2, curve, p));
}

// Both names in a row must mean the same curve, or OpenSSL's point will not load on the toolkit's
// curve.
INSTANTIATE_TEST_SUITE_P(OpenSSL, EcCross,
                         ::testing::Values(EcCase{"1.2.840.10045.3.1.1", "prime192v1"},
                                           EcCase{"1.2.840.10045.3.1.2", "prime192v2"},
                                           EcCase{"1.2.840.10045.3.1.3", "prime192v3"},
                                           EcCase{"1.3.132.0.33", "secp224r1"},
                                           EcCase{"1.2.840.10045.3.1.4", "prime239v1"},
                                           EcCase{"1.2.840.10045.3.1.5", "prime239v2"},
                                           EcCase{"1.2.840.10045.3.1.6", "prime239v3"},
                                           EcCase{"1.2.840.10045.3.1.7", "prime256v1"},
                                           EcCase{"1.3.132.0.34", "secp384r1"},
                                           EcCase{"1.3.132.0.35", "secp521r1"}));

}  // namespace
}  // namespace halvex
