// The constant-time comb for k G against OpenSSL on the scalars that stress
// its signed digits: every window at the largest positive digit, every
// window one above it (negative digits and a carry through every window),
// the top windows full, and values next to N and to powers of two. On the
// named curves through ECScalarMul(k, G); on curves that are not named
// ones (every window takes the complete addition) through ECEphemeralKey
// with chosen nonces: P-256 with 5G as its base point, and a toy curve
// with a nonce whose partial sum meets the table point of the top window
// (tests/fixtures/mp/ec/make_toy_curve.py).
#include <openssl/ec.h>
#include <openssl/obj_mac.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/mp/ec/ec_test_points.h"
#include "tests/mp/mp_bignum.h"
#include "toolkit/mp/ec/ec_arith.h"
#include "toolkit/mp/ec/ec_named_curves.h"
#include "toolkit/mp/ec/ec_schemes.h"
#include "toolkit/mp/int/mp_arith.h"
#include "toolkit/mp/internal/mp_magnitude.h"

namespace halvex {
namespace {

using test::BN;
using test::FromBN;
using test::MPToHex;
using test::ToBN;

struct CtxFree {
  void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
using test::Coordinates;
using test::Group;
using test::Point;

// The comb's window width for an order of Bits bits.
int CombWidth(int bits) { return bits <= 256 ? 7 : bits <= 384 ? 6 : 5; }

// Scalars below N that stress the signed windows of width w.
std::vector<BN> EdgeScalars(const BIGNUM* n) {
  const int bits = BN_num_bits(n), w = CombWidth(bits);
  std::vector<BN> out;
  auto add = [&](BN v) {
    if (BN_is_negative(v.get())) return;
    BN_CTX* ctx = BN_CTX_new();
    BN_nnmod(v.get(), v.get(), n, ctx);
    BN_CTX_free(ctx);
    out.push_back(std::move(v));
  };
  for (std::uint64_t digit : {std::uint64_t{1} << (w - 1), (std::uint64_t{1} << (w - 1)) + 1,
                              (std::uint64_t{1} << w) - 1}) {
    BN v(BN_new());  // every window holds `digit`
    for (int j = 0; j * w < bits - w; ++j) {
      BN d(BN_new());
      BN_set_word(d.get(), digit);
      BN_lshift(d.get(), d.get(), w * j);
      BN_add(v.get(), v.get(), d.get());
    }
    add(std::move(v));
  }
  for (int shift : {bits - 1, bits - 2, w * (bits / w), w * (bits / w) - 1, w, w - 1}) {
    for (int delta : {-1, 0, 1}) {
      BN v(BN_new());
      BN_set_bit(v.get(), shift);
      if (delta < 0) BN_sub_word(v.get(), 1);
      if (delta > 0) BN_add_word(v.get(), 1);
      add(std::move(v));
    }
  }
  for (int delta : {1, 2, 64, 65}) {
    BN v(BN_dup(n));
    BN_sub_word(v.get(), static_cast<BN_ULONG>(delta));
    add(std::move(v));
  }
  for (int top : {1, 2}) {  // N minus one or two windows' worth: the top windows full
    BN v(BN_dup(n)), d(BN_new());
    BN_set_bit(d.get(), w * (bits / w - top));
    BN_sub(v.get(), v.get(), d.get());
    add(std::move(v));
  }
  return out;
}

struct CurveCase {
  const char* oid;
  int nid;
};
void PrintTo(const CurveCase& c, std::ostream* os) { *os << c.oid; }

class Comb : public ::testing::TestWithParam<CurveCase> {};

TEST_P(Comb, EdgeScalarsMatchOpenSSL) {
  TECCurve curve;
  ASSERT_TRUE(LoadNamedCurve(GetParam().oid, curve));
  Group group(EC_GROUP_new_by_curve_name(GetParam().nid));
  for (const BN& k : EdgeScalars(EC_GROUP_get0_order(group.get()))) {
    Point expected(EC_POINT_new(group.get()));
    EC_POINT_mul(group.get(), expected.get(), k.get(), nullptr, nullptr, nullptr);
    TECPoint r;
    ECScalarMul(FromBN(k.get()), curve.G, curve, r);
    EXPECT_EQ(Coordinates(r, curve), Coordinates(group.get(), expected.get()))
        << "k = " << MPToHex(FromBN(k.get()));
  }
}

INSTANTIATE_TEST_SUITE_P(NamedCurves, Comb,
                         ::testing::Values(CurveCase{"1.2.840.10045.3.1.1", NID_X9_62_prime192v1},
                                           CurveCase{"1.3.132.0.33", NID_secp224r1},
                                           CurveCase{"1.2.840.10045.3.1.4", NID_X9_62_prime239v1},
                                           CurveCase{"1.2.840.10045.3.1.7", NID_X9_62_prime256v1},
                                           CurveCase{"1.3.132.0.34", NID_secp384r1},
                                           CurveCase{"1.3.132.0.35", NID_secp521r1}));

// Draws that make MPRandomBound(1, N) give the chosen nonce k: the draw D
// of 2a bits with floor(D (N - 1) / 2^(2a)) = k - 1.
class ChosenNonce : public TMPRandomSource {
 public:
  ChosenNonce(const BIGNUM* n, const BIGNUM* k) : FPrevious(SetMPRandomSource(this)) {
    std::unique_ptr<BN_CTX, CtxFree> ctx(BN_CTX_new());
    BN range(BN_dup(n)), t(BN_dup(k)), rem(BN_new());
    BN_sub_word(range.get(), 1);
    BN_sub_word(t.get(), 1);
    FBits = 2 * BN_num_bits(range.get());
    BN_lshift(t.get(), t.get(), static_cast<int>(FBits));  // D = ceil((k - 1) 2^(2a) / (N - 1))
    FDraw.reset(BN_new());
    BN_div(FDraw.get(), rem.get(), t.get(), range.get(), ctx.get());
    if (!BN_is_zero(rem.get())) BN_add_word(FDraw.get(), 1);
  }
  ~ChosenNonce() override { SetMPRandomSource(FPrevious); }
  void RandomMPInt(PMPInteger& X, std::uint32_t HighBit) override {
    ASSERT_EQ(HighBit, FBits);
    MPInt d = FromBN(FDraw.get());
    MPRealloc(d.ref(), (HighBit + 31) / 32);
    MPDealloc(X);
    X = d.release();
    X->Sign = 1;
  }

 private:
  TMPRandomSource* FPrevious;
  std::uint32_t FBits = 0;
  BN FDraw;
};

// ECEphemeralKey on Curve with the nonce k (checked) against OpenSSL's
// k Base on Group.
void ExpectEphemeralPoint(const TECCurve& Curve, const EC_GROUP* Group, const EC_POINT* Base,
                          const BIGNUM* k) {
  ChosenNonce chosen(EC_GROUP_get0_order(Group), k);
  MPInt drawn;
  TECPoint v;
  ECEphemeralKey(Curve, drawn.ref(), v);
  ASSERT_EQ(MPToHex(drawn), MPToHex(FromBN(k)));
  Point expected(EC_POINT_new(Group));
  EC_POINT_mul(Group, expected.get(), nullptr, Base, k, nullptr);
  EXPECT_EQ(Coordinates(v, Curve), Coordinates(Group, expected.get())) << "k = " << MPToHex(drawn);
}

TEST(Comb, CurveOtherThanTheNamedOnesTakesCompleteAdditions) {
  // P-256 with 5G as the base point: the same group order, not a named
  // curve.
  TECCurve curve;
  ASSERT_TRUE(LoadNamedCurve("1.2.840.10045.3.1.7", curve));
  TECPoint g5;
  MPInt five(IntToMPInt(5));
  ECScalarMul(five, curve.G, curve, g5);
  ECPointCopy(g5, curve.G);
  ASSERT_FALSE(IsNamedCurve(curve));
  Group group(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1));
  Point base(EC_POINT_new(group.get()));
  BN five_bn(BN_new());
  BN_set_word(five_bn.get(), 5);
  EC_POINT_mul(group.get(), base.get(), five_bn.get(), nullptr, nullptr, nullptr);
  std::vector<BN> scalars = EdgeScalars(EC_GROUP_get0_order(group.get()));
  for (const BN& k : scalars) {
    if (!BN_is_zero(k.get())) ExpectEphemeralPoint(curve, group.get(), base.get(), k.get());
  }
}

// The toy curve y^2 = x^3 - 3x + 12 over the prime 53003, of prime order
// 53093, base point (0, 39852); for k = 45211 the comb's sum before the top
// window equals the top window's table point, so the comb must double.
TEST(Comb, PartialSumMeetingTheTablePointIsDoubled) {
  TECCurve curve;
  curve.P.reset(IntToMPInt(53003));
  curve.A.reset(IntToMPInt(53000));
  curve.B.reset(IntToMPInt(12));
  curve.N.reset(IntToMPInt(53093));
  curve.H.reset(IntToMPInt(1));
  curve.G.X.reset(IntToMPInt(0));
  curve.G.Y.reset(IntToMPInt(39852));
  ASSERT_TRUE(ECIsOnCurve(curve.G, curve));
  std::unique_ptr<BN_CTX, CtxFree> ctx(BN_CTX_new());
  Group group(EC_GROUP_new_curve_GFp(ToBN(curve.P).get(), ToBN(curve.A).get(), ToBN(curve.B).get(),
                                     ctx.get()));
  ASSERT_TRUE(group);
  Point g(EC_POINT_new(group.get()));
  ASSERT_EQ(EC_POINT_set_affine_coordinates(group.get(), g.get(), ToBN(curve.G.X).get(),
                                            ToBN(curve.G.Y).get(), ctx.get()),
            1);
  ASSERT_EQ(EC_GROUP_set_generator(group.get(), g.get(), ToBN(curve.N).get(), ToBN(curve.H).get()),
            1);
  std::vector<std::uint64_t> nonces = {1, 2, 45210, 45211, 45212, 53091, 53092};
  for (std::uint64_t k = 97; k < 53093; k += 997) nonces.push_back(k);
  for (std::uint64_t value : nonces) {
    BN k(BN_new());
    BN_set_word(k.get(), value);
    ExpectEphemeralPoint(curve, group.get(), g.get(), k.get());
  }
  // A signature with that nonce verifies.
  TECPrivateKey priv;
  TECPublicKey pub;
  ECCurveCopy(curve, priv.Curve);
  ECCurveCopy(curve, pub.Curve);
  priv.S.reset(IntToMPInt(4242));
  ECScalarMul(priv.S, curve.G, curve, pub.W);
  BN k(BN_new());
  BN_set_word(k.get(), 45211);
  ChosenNonce chosen(EC_GROUP_get0_order(group.get()), k.get());
  const std::string digest(32, '\x33');
  std::uint8_t sig[16];
  const std::size_t n = ECSSASignDigest(priv, digest.data(), haSHA256, sizeof sig, sig, false);
  EXPECT_TRUE(ECSSAVerifyDigest(pub, digest.data(), haSHA256, false, n, sig));
}

}  // namespace
}  // namespace halvex
