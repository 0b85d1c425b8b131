// ECDSA and ECNR: hand-checked small cases of the primitives, round trips,
// tampering, degenerate public points, range checks, nonces, and the errors
// of the entry points.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/mp/mp_test_support.h"
#include "toolkit/mp/dl/dl_emsa1.h"
#include "toolkit/mp/ec/ec_arith.h"
#include "toolkit/mp/ec/ec_named_curves.h"
#include "toolkit/mp/ec/ec_point_format.h"
#include "toolkit/mp/ec/ec_schemes.h"
#include "toolkit/mp/int/mp_arith.h"
#include "toolkit/mp/int/mp_convert.h"
#include "toolkit/mp/int/mp_number_theory.h"
#include "toolkit/util/exception.h"

namespace halvex {
namespace {

using test::HexToBytes;
using test::MPFromHex;
using test::MPToHex;

MPInt Int(int v) { return MPInt(IntToMPInt(v)); }

class ECSchemes : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(LoadNamedCurve(GetParam(), priv_.Curve));
    ECCurveCopy(priv_.Curve, pub_.Curve);
    priv_.S = MPFromHex("1234567890abcdef1122334455667788");
    ECScalarMul(priv_.S, priv_.Curve.G, priv_.Curve, pub_.W);
  }
  TECPrivateKey priv_;
  TECPublicKey pub_;
};

TEST_P(ECSchemes, RoundTripsAndTampering) {
  test::SeededRandom random(11);
  for (TECScheme scheme : {ecDSA, ecNR}) {
    priv_.Scheme = pub_.Scheme = scheme;
    for (bool der : {true, false}) {
      for (THashAlgorithm hash : {haSHA1, haSHA256, haSHA512}) {
        const std::string msg = "ec message";
        std::uint8_t sig[160];
        const std::size_t n =
            ECSSASignatureGeneration(priv_, msg.data(), msg.size(), sizeof sig, sig, der, hash);
        EXPECT_TRUE(ECSSASignatureVerification(pub_, msg.data(), msg.size(), hash, der, n, sig))
            << scheme << der << hash;
        const std::string other = "ec messagf";
        EXPECT_FALSE(
            ECSSASignatureVerification(pub_, other.data(), other.size(), hash, der, n, sig));
        for (std::size_t i = 0; i < n; i += 7) {
          std::uint8_t bad[160];
          std::copy(sig, sig + n, bad);
          bad[i] ^= 0x04;
          EXPECT_FALSE(ECSSASignatureVerification(pub_, msg.data(), msg.size(), hash, der, n, bad))
              << "byte " << i;
        }
        EXPECT_FALSE(
            ECSSASignatureVerification(pub_, msg.data(), msg.size(), hash, der, n - 1, sig));
      }
    }
  }
}

TEST_P(ECSchemes, DegeneratePublicPointsAreRejected) {
  // With W at infinity, (c = (f G).x mod N, d = 1) would verify any f.
  const std::string msg = "forged";
  const std::string digest = DigestOf(haSHA256, msg);
  MPInt f, c, d(IntToMPInt(1));
  EMSA1(digest.data(), haSHA256, MPMSB(pub_.Curve.N), f.ref());
  TECPoint fg;
  ECScalarMul(f, pub_.Curve.G, pub_.Curve, fg);
  MPMod2(fg.X, pub_.Curve.N, c.ref());
  const std::size_t coordinate = (MPMSB(pub_.Curve.P) + 7) / 8;
  const std::string infinity(1, '\0');
  const std::string zeros = std::string(1, '\x04') + std::string(2 * coordinate, '\0');
  TECPublicKey bad;
  ECPublicKeyCopy(pub_, bad);
  ASSERT_TRUE(ECOctetsToPoint(infinity.data(), infinity.size(), bad.Curve, bad.W));
  EXPECT_TRUE(ECIsInfinity(bad.W, bad.Curve));
  EXPECT_FALSE(ECPublicKeyValid(bad));
  EXPECT_FALSE(ECVP_DSA(bad, f, c, d));
  TECPoint unused;
  EXPECT_FALSE(ECOctetsToPoint(zeros.data(), zeros.size(), bad.Curve, unused))
      << "04 00..00 is no point of the curve";
  // The same forgery against the Jacobian infinity (1, 1, 0).
  ECToProjective(bad.W, bad.Curve);
  EXPECT_FALSE(ECPublicKeyValid(bad));
  EXPECT_FALSE(ECVP_DSA(bad, f, c, d));
  // A point off the curve.
  ECPublicKeyCopy(pub_, bad);
  MPAddWord(bad.W.Y.ref(), 1);
  EXPECT_FALSE(ECPublicKeyValid(bad));
  std::uint8_t sig[160];
  test::SeededRandom random(3);
  priv_.Scheme = ecDSA;
  const std::size_t n =
      ECSSASignatureGeneration(priv_, msg.data(), msg.size(), sizeof sig, sig, true, haSHA256);
  EXPECT_FALSE(ECSSASignatureVerification(bad, msg.data(), msg.size(), haSHA256, true, n, sig));
}

TEST_P(ECSchemes, RangeChecksCompareValues) {
  const std::size_t L = (MPMSB(pub_.Curve.N) + 7) / 8;
  std::string raw(2 * L, '\0');
  raw[L - 1] = 1;  // (1, 0)
  for (TECScheme scheme : {ecDSA, ecNR}) {
    pub_.Scheme = scheme;
    EXPECT_FALSE(ECSSASignatureVerification(pub_, "m", 1, haSHA256, false, raw.size(), raw.data()));
  }
  // c = N and d = N are out of range.
  pub_.Scheme = ecDSA;
  MPInt one(IntToMPInt(1)), f(IntToMPInt(5));
  EXPECT_FALSE(ECVP_DSA(pub_, f, pub_.Curve.N, one));
  EXPECT_FALSE(ECVP_DSA(pub_, f, one, pub_.Curve.N));
  MPInt zero;
  const std::uint8_t z[1] = {0};
  OctetsToMPInt(zero.ref(), z, 1);
  EXPECT_FALSE(ECVP_DSA(pub_, f, one, zero));
  MPInt out;
  EXPECT_FALSE(ECVP_NR(pub_, zero, one, out.ref()));
  EXPECT_FALSE(ECVP_NR(pub_, one, pub_.Curve.N, out.ref()));
  EXPECT_TRUE(ECVP_NR(pub_, one, zero, out.ref())) << "d = 0 is in range for NR";
}

INSTANTIATE_TEST_SUITE_P(Curves, ECSchemes,
                         ::testing::Values("1.2.840.10045.3.1.1", "1.3.132.0.33",
                                           "1.2.840.10045.3.1.4", "1.2.840.10045.3.1.7",
                                           "1.3.132.0.34", "1.3.132.0.35"));

// y^2 = x^3 + x + 4 over F_103 has 103 points; G = (0, 2), s = 7 gives
// W = (79, 24). With k = 11 (V = 11 G = (86, 92)) and f = 5:
// NR c = (86 + 5) mod 103 = 91, d = (11 - 7 * 91) mod 103 = 95, and
// 95 G + 91 W = (95 + 637) G = 11 G recovers f = 91 - 86 = 5;
// ECDSA c = 86, d = (86 * 7 + 5) / 11 mod 103 = 102.
TEST(ECPrimitives, HandCheckedSmallCurve) {
  TECPublicKey pub;
  pub.Curve.P = Int(103);
  pub.Curve.A = Int(1);
  pub.Curve.B = Int(4);
  pub.Curve.N = Int(103);
  pub.Curve.H = Int(1);
  pub.Curve.G.X = Int(0);
  pub.Curve.G.Y = Int(2);
  MPInt s = Int(7);
  ECScalarMul(s, pub.Curve.G, pub.Curve, pub.W);
  ASSERT_EQ(MPToHex(pub.W.X), "4f");  // 79
  ASSERT_EQ(MPToHex(pub.W.Y), "18");  // 24
  MPInt f;
  ASSERT_TRUE(ECVP_NR(pub, Int(91), Int(95), f.ref()));
  EXPECT_EQ(MPToHex(f), "5");
  ASSERT_TRUE(ECVP_NR(pub, Int(91), Int(96), f.ref()));
  EXPECT_NE(MPToHex(f), "5");
  EXPECT_FALSE(ECVP_NR(pub, Int(103), Int(95), f.ref()));
  EXPECT_TRUE(ECVP_DSA(pub, Int(5), Int(86), Int(102)));
  EXPECT_FALSE(ECVP_DSA(pub, Int(6), Int(86), Int(102)));
  EXPECT_FALSE(ECVP_DSA(pub, Int(5), Int(86), Int(103)));
}

// A source that always draws zero bits: the nonce is then the lowest
// allowed value, 1, never 0 (an NR nonce of 0 gives d = -s c and so s).
class ZeroRandom : public TMPRandomSource {
 public:
  ZeroRandom() : previous_(SetMPRandomSource(this)) {}
  ~ZeroRandom() override { SetMPRandomSource(previous_); }
  void RandomMPInt(PMPInteger& X, std::uint32_t HighBit) override {
    X = nullptr;
    MPRealloc(X, (HighBit + 31) / 32);
    X->Sign = 1;
  }

 private:
  TMPRandomSource* previous_;
};

TEST(ECSchemesNonce, NeverZero) {
  TECPrivateKey priv;
  TECPublicKey pub;
  ASSERT_TRUE(LoadNamedCurve("1.2.840.10045.3.1.7", priv.Curve));
  ECCurveCopy(priv.Curve, pub.Curve);
  priv.S = MPFromHex("c0ffee");
  ECScalarMul(priv.S, priv.Curve.G, priv.Curve, pub.W);
  priv.Scheme = pub.Scheme = ecNR;
  ZeroRandom zero;
  MPInt f(IntToMPInt(99)), c, d, k;
  TECPoint v;
  ECEphemeralKey(priv.Curve, k.ref(), v);
  EXPECT_EQ(MPToHex(k), "1");
  ECSP_NR(priv, f, c.ref(), d.ref());
  // With k = 1: c = G.x + f, d = 1 - s c (mod N), a valid signature.
  MPInt recovered;
  ASSERT_TRUE(ECVP_NR(pub, c, d, recovered.ref()));
  EXPECT_EQ(MPToHex(recovered), "63");
}

TEST(ECSchemesNR, SignatureWithZeroDVerifies) {
  // For ECNR 0 <= d < N, and the entry points read an all-zero half as the
  // value 0. With d = 0 the nonce is k = s c: pick k and f, then
  // c = (x(kG) + f) mod N and s = k / c mod N make (c, 0) the signature of f.
  TECPublicKey pub;
  ASSERT_TRUE(LoadNamedCurve("1.2.840.10045.3.1.7", pub.Curve));
  pub.Scheme = ecNR;
  MPInt k(IntToMPInt(7)), f(IntToMPInt(5)), c, cinv, s;
  TECPoint v;
  ECScalarMul(k, pub.Curve.G, pub.Curve, v);
  MPAdd2(v.X, f, c.ref());
  MPMod(c.ref(), pub.Curve.N);
  MPInvMod(c, pub.Curve.N, cinv.ref());
  MPMulMod2(k, cinv, pub.Curve.N, s.ref());
  ECScalarMul(s, pub.Curve.G, pub.Curve, pub.W);
  std::string digest(32, '\0');
  digest[31] = 10;  // EMSA1 to 255 bits drops the lowest bit: f = 5
  std::string raw(64, '\0');
  MPIntToOctets(c, raw.data(), 32);
  const std::string cder = MPIntToBase256(c);
  const std::string der = std::string("\x30") + static_cast<char>(cder.size() + 5) + "\x02" +
                          static_cast<char>(cder.size()) + cder + std::string("\x02\x01\x00", 3);
  EXPECT_TRUE(ECSSAVerifyDigest(pub, digest.data(), haSHA256, false, raw.size(), raw.data()));
  EXPECT_TRUE(ECSSAVerifyDigest(pub, digest.data(), haSHA256, true, der.size(), der.data()));
  digest[31] = 12;  // f = 6
  EXPECT_FALSE(ECSSAVerifyDigest(pub, digest.data(), haSHA256, false, raw.size(), raw.data()));
  // ECDSA needs 0 < d.
  digest[31] = 10;
  pub.Scheme = ecDSA;
  EXPECT_FALSE(ECSSAVerifyDigest(pub, digest.data(), haSHA256, false, raw.size(), raw.data()));
}

TEST(ECSchemesErrors, EntryPoints) {
  TECPrivateKey priv;
  ASSERT_TRUE(LoadNamedCurve("1.2.840.10045.3.1.7", priv.Curve));
  priv.S = MPFromHex("01");
  std::uint8_t sig[80];
  priv.Scheme = static_cast<TECScheme>(4);
  try {
    ECSSASignatureGeneration(priv, "m", 1, sizeof sig, sig, true, haSHA256);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "ECSSASignatureGeneration: Unsupported scheme");
  }
  priv.Scheme = ecDSA;
  try {
    ECSSASignatureGeneration(priv, "m", 1, sizeof sig, sig, true, static_cast<THashAlgorithm>(9));
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "ECSSASignatureGeneration: Unsupported hash algorithm");
  }
  test::SeededRandom random(5);
  try {
    ECSSASignatureGeneration(priv, "m", 1, 10, sig, true, haSHA256);
    FAIL();
  } catch (const EAssertionFailed& e) {
    EXPECT_EQ(e.Unit(), "MpEC");
  }
  TECPublicKey pub;
  ECCurveCopy(priv.Curve, pub.Curve);
  pub.Scheme = static_cast<TECScheme>(4);
  try {
    ECSSASignatureVerification(pub, "m", 1, haSHA256, true, 0, sig);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "ECSSASignatureVerification: Unsupported scheme");
  }
  // An unusable curve (even P) gives false, not an error.
  pub.Scheme = ecDSA;
  pub.Curve.P.reset(IntToMPInt(24));
  pub.W.X.reset(IntToMPInt(1));
  pub.W.Y.reset(IntToMPInt(1));
  EXPECT_FALSE(ECSSASignatureVerification(pub, "m", 1, haSHA256, true, 8,
                                          HexToBytes("3006020101020101").data()));
}

}  // namespace
}  // namespace halvex
