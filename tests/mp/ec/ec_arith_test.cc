// The curve arithmetic of every named curve against OpenSSL's, and the
// fast NIST reductions against OpenSSL's BN_nnmod.
#include <openssl/ec.h>
#include <openssl/obj_mac.h>

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "tests/mp/ec/ec_test_points.h"
#include "tests/mp/mp_bignum.h"
#include "toolkit/mp/ec/ec_arith.h"
#include "toolkit/mp/ec/ec_named_curves.h"
#include "toolkit/mp/ec/ec_nist_reduce.h"
#include "toolkit/mp/int/mp_arith.h"

namespace halvex {
namespace {

using test::BN;
using test::FromBN;
using test::MPFromHex;
using test::MPToHex;
using test::ToBN;

// Pairs the OID that LoadNamedCurve takes with OpenSSL's NID for the same curve. Both must name
// one curve, because the fixture loads one side from each and the tests compare them.
struct CurveCase {
  const char* oid;
  int nid;
};
// Test names show the curve, not the struct's bytes.
void PrintTo(const CurveCase& c, std::ostream* os) { *os << c.oid; }

// A row added here runs through each TEST_P of CurveArith. The rows cover primes with a fast
// reduction and, with prime239v1, one that loads with Reduce null.
const CurveCase kCurves[] = {
    {"1.2.840.10045.3.1.1", NID_X9_62_prime192v1},
    {"1.2.840.10045.3.1.2", NID_X9_62_prime192v2},
    {"1.2.840.10045.3.1.3", NID_X9_62_prime192v3},
    {"1.3.132.0.33", NID_secp224r1},
    {"1.2.840.10045.3.1.4", NID_X9_62_prime239v1},
    {"1.2.840.10045.3.1.5", NID_X9_62_prime239v2},
    {"1.2.840.10045.3.1.6", NID_X9_62_prime239v3},
    {"1.2.840.10045.3.1.7", NID_X9_62_prime256v1},
    {"1.3.132.0.34", NID_secp384r1},
    {"1.3.132.0.35", NID_secp521r1},
};

using test::Coordinates;
using test::Group;
using test::Point;

// Holds the same curve twice, as the toolkit's curve_ and as OpenSSL's group_. GoogleTest builds a
// new fixture for each test, so a change to curve_ doesn't reach the next one.
class CurveArith : public ::testing::TestWithParam<CurveCase> {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so the tests use curve_ and group_
  // without checking them again.
  void SetUp() override {
    ASSERT_TRUE(LoadNamedCurve(GetParam().oid, curve_));
    group_.reset(EC_GROUP_new_by_curve_name(GetParam().nid));
    ASSERT_TRUE(group_);
  }
  // OpenSSL's k * G for a hex scalar.
  std::pair<std::string, std::string> Expected(PMPInteger k, const EC_POINT* base) {
    Point r(EC_POINT_new(group_.get()));
    BN kb = ToBN(k);
    // The result is generator * n + base * m. The null n drops the generator term, so this gives k
    // * base for whichever base the caller passes.
    EC_POINT_mul(group_.get(), r.get(), nullptr, base, kb.get(), nullptr);
    return Coordinates(group_.get(), r.get());
  }
  TECCurve curve_;
  Group group_;
};

// Numbers are compared as hex text, so a mismatch prints both values. The tests below compare
// points with OpenSSL's, which makes sense only if these parameters agree.
TEST_P(CurveArith, ParametersEqualOpenSSLs) {
  BN p(BN_new()), a(BN_new()), b(BN_new());
  EC_GROUP_get_curve(group_.get(), p.get(), a.get(), b.get(), nullptr);
  EXPECT_EQ(MPToHex(curve_.P), MPToHex(FromBN(p.get())));
  // OpenSSL returns A reduced to 0..P-1, so a curve with A = -3 has to hold it as P - 3 and not as
  // a negative number.
  EXPECT_EQ(MPToHex(curve_.A), MPToHex(FromBN(a.get())));
  EXPECT_EQ(MPToHex(curve_.B), MPToHex(FromBN(b.get())));
  EXPECT_EQ(MPToHex(curve_.N), MPToHex(FromBN(EC_GROUP_get0_order(group_.get()))));
  EXPECT_EQ(Coordinates(curve_.G, curve_),
            Coordinates(group_.get(), EC_GROUP_get0_generator(group_.get())));
  EXPECT_TRUE(ECIsOnCurve(curve_.G, curve_));
  EXPECT_EQ(MPToHex(curve_.H), "1");
}

// Collects edge and random scalars, then multiplies two bases by each: G, and a second point Q
// that both libraries compute for themselves.
TEST_P(CurveArith, ScalarMulMatchesOpenSSL) {
  std::mt19937_64 rng(std::hash<std::string>{}(GetParam().oid));
  BN n = ToBN(curve_.N);
  std::vector<BN> scalars;
  for (const char* fixed : {"0", "1", "2", "3"}) {
    // BN_hex2bn allocates the number when the pointer is null; the BN built in the vector then
    // owns it.
    BIGNUM* s = nullptr;
    BN_hex2bn(&s, fixed);
    scalars.emplace_back(s);
  }
  // N - 1, N and N + 1 must give -G, infinity and G, the places where a scalar wraps round the
  // group order.
  for (int delta : {-1, 0, 1}) {
    BN s(BN_dup(n.get()));
    if (delta < 0) BN_sub_word(s.get(), 1);
    if (delta > 0) BN_add_word(s.get(), 1);
    scalars.push_back(std::move(s));
  }
  for (int i = 0; i < 12; ++i) {
    BN s(BN_new());
    BN_rand_range(s.get(), n.get());
    scalars.push_back(std::move(s));
  }
  // Base point and a second point Q = 7919 G (the general path).
  MPInt seven(IntToMPInt(7919));
  TECPoint q;
  ECScalarMul(seven, curve_.G, curve_, q);
  Point qo(EC_POINT_new(group_.get()));
  BN sb(BN_new());
  BN_set_word(sb.get(), 7919);
  EC_POINT_mul(group_.get(), qo.get(), sb.get(), nullptr, nullptr, nullptr);
  // Both sides must start from the same Q, otherwise each mismatch in the loop below would come
  // from the base and not from the scalar.
  ASSERT_EQ(Coordinates(q, curve_), Coordinates(group_.get(), qo.get()));
  for (const BN& s : scalars) {
    MPInt k = FromBN(s.get());
    TECPoint r;
    ECScalarMul(k, curve_.G, curve_, r);
    EXPECT_EQ(Coordinates(r, curve_), Expected(k, EC_GROUP_get0_generator(group_.get())))
        << "k = " << MPToHex(k);
    // k = 0 and k = N give infinity, so this also needs ECIsOnCurve to accept infinity.
    EXPECT_TRUE(ECIsOnCurve(r, curve_));
    ECScalarMul(k, q, curve_, r);
    EXPECT_EQ(Coordinates(r, curve_), Expected(k, qo.get())) << "k = " << MPToHex(k);
  }
}

// Checks each Jacobian result by converting it to affine form and comparing it with ECScalarMul,
// which the test above compares with OpenSSL.
TEST_P(CurveArith, JacobianOperationsAgreeWithAffineOnes) {
  // 2G by ECDouble, 3G by ECAdd and by ECAddProjective, G + (-G) = infinity.
  TECPoint g, twice, thrice, expected;
  ECPointCopy(curve_.G, g);
  ECToProjective(g, curve_);
  ECPointCopy(g, twice);
  ECDouble(twice, curve_);
  MPInt two(IntToMPInt(2)), three(IntToMPInt(3));
  ECScalarMul(two, curve_.G, curve_, expected);
  TECPoint twice_affine;
  // Converts a copy, because the Jacobian 2G is needed again below as the first operand of 2G + G.
  ECPointCopy(twice, twice_affine);
  ECToAffine(twice_affine, curve_);
  EXPECT_EQ(Coordinates(twice_affine, curve_), Coordinates(expected, curve_));

  ECPointCopy(twice, thrice);
  ASSERT_TRUE(ECAddProjective(thrice, g, curve_));
  ECToAffine(thrice, curve_);
  ECScalarMul(three, curve_.G, curve_, expected);
  EXPECT_EQ(Coordinates(thrice, curve_), Coordinates(expected, curve_));

  TECPoint same;
  ECPointCopy(g, same);
  EXPECT_FALSE(ECAddProjective(same, g, curve_)) << "equal points are reported";
  // The expected 2G also shows that the refused ECAddProjective left its first operand as it was:
  // had it changed the point, this doubling would start from something else.
  ECAdd(same, g, curve_);  // doubles
  ECToAffine(same, curve_);
  ECScalarMul(two, curve_.G, curve_, expected);
  EXPECT_EQ(Coordinates(same, curve_), Coordinates(expected, curve_));

  TECPoint sum, neg;
  ECPointCopy(curve_.G, sum);
  ECPointCopy(curve_.G, neg);
  MPInt minus_one(IntToMPInt(-1));
  // The scalar -1 gives -G, which has G's X and the opposite Y. Adding the two is the case where a
  // plain addition formula would divide by zero.
  ECScalarMul(minus_one, curve_.G, curve_, neg);
  ECAddAffine(sum, neg, curve_);
  EXPECT_TRUE(ECIsInfinity(sum, curve_));
  ECAddAffine(sum, curve_.G, curve_);  // infinity + G = G
  EXPECT_EQ(Coordinates(sum, curve_), Coordinates(curve_.G, curve_));
}

// ECDouble gives the very coordinates of IEEE 1363 A.10.4 (M = 3 X^2 +
// A Z^4, Z' = 2 Y Z, S = 4 X Y^2, X' = M^2 - 2S, Y' = M (S - X') - 8 Y^4),
// computed here with the integer arithmetic, for a point with Z != 1.
TEST_P(CurveArith, DoubleKeepsTheJacobianCoordinatesOf1363) {
  for (const char* a : {"", "5"}) {  // the curve's A (-3), and A = 5
    TECCurve c;
    ECCurveCopy(curve_, c);
    // Doubling doesn't use B, so G remains a usable input with A = 5: it lies on the curve with
    // that A and some other B.
    if (*a != '\0') c.A = MPFromHex(a);
    TECPoint p;
    ECPointCopy(curve_.G, p);
    // Rescales affine (x, y) to (x z^2, y z^3, z), which is the same point. With z = 2 that would
    // be (4x, 8y, 2). A Z other than 1 makes the Z^4 and 2YZ terms count.
    MPInt z = MPFromHex("1234567"), z2, z3;
    MPMulMod2(z, z, c.P, z2.ref());
    MPMulMod2(z2, z, c.P, z3.ref());
    MPMulMod(p.X.ref(), z2, c.P);
    MPMulMod(p.Y.ref(), z3, c.P);
    p.Z.reset(MPCopy(z));
    auto mul = [&c](PMPInteger x, PMPInteger y) {
      MPInt r;
      MPMulMod2(x, y, c.P, r.ref());
      return r;
    };
    // MPSub can leave a negative number and MPAdd one above P, so sums and differences pass
    // through here before they are multiplied further or compared as hex.
    auto mod = [&c](MPInt x) {
      MPMod(x.ref(), c.P);
      return x;
    };
    MPInt xx = mul(p.X, p.X), zz = mul(p.Z, p.Z), yy = mul(p.Y, p.Y);
    MPInt m = mul(xx, MPInt(IntToMPInt(3)));
    MPAdd(m.ref(), mul(c.A, mul(zz, zz)));
    m = mod(std::move(m));
    MPInt s = mul(mul(p.X, yy), MPInt(IntToMPInt(4)));
    MPInt x2 = mul(m, m);
    MPSub(x2.ref(), mul(s, MPInt(IntToMPInt(2))));
    x2 = mod(std::move(x2));
    MPInt y2(MPCopy(s));
    MPSub(y2.ref(), x2);
    y2 = mul(m, mod(std::move(y2)));
    MPSub(y2.ref(), mul(mul(yy, yy), MPInt(IntToMPInt(8))));
    y2 = mod(std::move(y2));
    MPInt z2d = mul(mul(p.Y, p.Z), MPInt(IntToMPInt(2)));
    // ECDouble overwrites p, so the expected values have to be computed from it beforehand.
    ECDouble(p, c);
    // Compares the raw coordinates without going to affine form, so a result that is the same
    // point with another Z scaling fails here.
    EXPECT_EQ(MPToHex(p.X), MPToHex(x2)) << "A = " << (*a ? a : "-3");
    EXPECT_EQ(MPToHex(p.Y), MPToHex(y2));
    EXPECT_EQ(MPToHex(p.Z), MPToHex(z2d));
  }
}

// For one X the two roots are y and P - y. P is odd, so exactly one of them is odd and the parity
// bit selects it.
TEST_P(CurveArith, DecompressRecoversBothParities) {
  MPInt k(IntToMPInt(12345));
  TECPoint p;
  ECScalarMul(k, curve_.G, curve_, p);
  for (int parity : {0, 1}) {
    TECPoint r;
    ASSERT_TRUE(ECDecompress(p.X, parity, curve_, r));
    EXPECT_EQ(ECYParity(r), parity);
    EXPECT_TRUE(ECIsOnCurve(r, curve_));
    EXPECT_EQ(MPToHex(r.X), MPToHex(p.X));
  }
}

INSTANTIATE_TEST_SUITE_P(NamedCurves, CurveArith, ::testing::ValuesIn(kCurves));

// A plain TEST shares only the suite name with the fixture class. It has no curve_ or group_ and
// loads its own curve.
TEST(CurveArith, InfinityForms) {
  TECCurve c;
  ASSERT_TRUE(LoadNamedCurve("1.2.840.10045.3.1.7", c));
  TECPoint p;
  p.X.reset(IntToMPInt(0));
  p.Y.reset(IntToMPInt(0));
  EXPECT_TRUE(ECIsInfinity(p, c)) << "affine (0, 0)";
  EXPECT_TRUE(ECIsOnCurve(p, c));
  p.Z.reset(IntToMPInt(5));
  EXPECT_FALSE(ECIsInfinity(p, c)) << "a present non-zero Z is Jacobian, not infinity";
  p.X.reset(IntToMPInt(1));
  p.Y.reset(IntToMPInt(1));
  p.Z.reset(IntToMPInt(0));
  EXPECT_TRUE(ECIsInfinity(p, c)) << "Jacobian (1, 1, 0)";
  // Converting Jacobian infinity can't divide by Z = 0. It must drop Z and leave a point that
  // still counts as infinity in affine form.
  ECToAffine(p, c);
  EXPECT_FALSE(p.Z);
  EXPECT_TRUE(ECIsInfinity(p, c));
  // A point off the curve, and coordinates not below P.
  TECPoint off;
  off.X.reset(IntToMPInt(1));
  off.Y.reset(IntToMPInt(1));
  // With A = -3, the point (1, 1) would need 1 = 1 - 3 + B, so B = 3, which is not this curve's B.
  EXPECT_FALSE(ECIsOnCurve(off, c));
  TECPoint big;
  ECPointCopy(c.G, big);
  MPInt x = MPFromHex(MPToHex(c.G.X));
  big.X.reset(MPFromHex(MPToHex(c.P)).release());  // x = P is out of range
  EXPECT_FALSE(ECIsOnCurve(big, c));
}

// An X has a point only if X^3 + AX + B is a square modulo P, which fails for about half of all
// values. Either outcome is accepted for a given x, but at least one of 1 to 19 must be refused.
// The P-224 prime is 1 modulo 4, so the root can't be taken with the single power (P + 1) / 4.
TEST(CurveArith, DecompressRejectsXOffTheCurve) {
  TECCurve c;
  ASSERT_TRUE(LoadNamedCurve("1.3.132.0.33", c));
  int rejected = 0;
  for (int x = 1; x < 20; ++x) {
    MPInt xi(IntToMPInt(x));
    TECPoint r;
    if (!ECDecompress(xi, 0, c, r)) {
      ++rejected;
    } else {
      EXPECT_TRUE(ECIsOnCurve(r, c));
    }
  }
  EXPECT_GT(rejected, 0);
  TECPoint r;
  // P is congruent to 0, but the input must already be below P; it is refused and not reduced
  // first.
  EXPECT_FALSE(ECDecompress(c.P, 0, c, r)) << "x = P is not a field element";
}

TEST(NamedCurves, LoaderAndNames) {
  TECCurve c;
  EXPECT_FALSE(LoadNamedCurve("1.2.840.10045.3.1.8", c));
  EXPECT_FALSE(c.P);
  // The same c is loaded repeatedly on purpose: each load must replace the function pointers of
  // the one before. P-384 has to clear the MulMod set by P-192, and prime239v1 the Reduce set by
  // P-384.
  ASSERT_TRUE(LoadNamedCurve("1.2.840.10045.3.1.1", c));
  EXPECT_EQ(c.Reduce, &NISTReduceP192);
  EXPECT_EQ(c.MulMod, &NISTMulModP192);
  ASSERT_TRUE(LoadNamedCurve("1.3.132.0.34", c));
  EXPECT_EQ(c.Reduce, &NISTReduceP384);
  EXPECT_EQ(c.MulMod, nullptr);
  ASSERT_TRUE(LoadNamedCurve("1.2.840.10045.3.1.4", c));
  EXPECT_EQ(c.Reduce, nullptr);
  EXPECT_EQ(NamedCurveOID("P-256"), "1.2.840.10045.3.1.7");
  EXPECT_EQ(NamedCurveOID("secp521r1"), "1.3.132.0.35");
  // Curve names match without regard to case, and an OID given as the name comes back unchanged,
  // as the next check shows.
  EXPECT_EQ(NamedCurveOID("PRIME239V2"), "1.2.840.10045.3.1.5");
  EXPECT_EQ(NamedCurveOID("1.3.132.0.33"), "1.3.132.0.33");
  EXPECT_EQ(NamedCurveOID("brainpool"), "");
}

TEST(NamedCurves, ExplicitParametersGetTheFastReduction) {
  TECCurve named, explicit_params;
  ASSERT_TRUE(LoadNamedCurve("1.3.132.0.34", named));
  ECCurveCopy(named, explicit_params);
  explicit_params.Reduce = nullptr;
  explicit_params.MulMod = nullptr;
  // The match goes by the parameters, not by the function pointers, and it has a side effect:
  // Reduce is installed in the curve passed in.
  EXPECT_EQ(IdentifyNamedCurve(explicit_params), "1.3.132.0.34");
  EXPECT_EQ(explicit_params.Reduce, &NISTReduceP384);
  // Same prime, different B: the reduction is installed, the match fails.
  TECCurve other;
  ECCurveCopy(named, other);
  other.Reduce = nullptr;
  other.B.reset(IntToMPInt(7));
  EXPECT_FALSE(MatchNamedCurve("1.3.132.0.34", other));
  // A reduction depends on P alone, so it is valid for this curve although B = 7 makes it a
  // different one.
  EXPECT_EQ(other.Reduce, &NISTReduceP384);
  EXPECT_EQ(IdentifyNamedCurve(other), "");
}

// ---- fast reductions -----------------------------------------------------

struct ReduceCase {
  const char* oid;
  TECReduce reduce;
  // Null where the curve has no product function of its own; the test then skips the product
  // checks.
  TECMulMod mulmod;
};
void PrintTo(const ReduceCase& c, std::ostream* os) { *os << c.oid; }

class FastReduction : public ::testing::TestWithParam<ReduceCase> {};

// Gathers inputs around the limits of the reduction, reduces each in place and compares it with
// BN_nnmod, then multiplies neighbouring inputs where there is a mulmod.
TEST_P(FastReduction, EqualsTheLeastNonNegativeResidue) {
  TECCurve c;
  ASSERT_TRUE(LoadNamedCurve(GetParam().oid, c));
  BN p = ToBN(c.P);
  const int bits = BN_num_bits(p.get());
  std::vector<BN> inputs;
  // Takes ownership of the raw BIGNUM, so what is passed in must not be freed by the caller.
  auto add = [&inputs](BIGNUM* b) { inputs.emplace_back(b); };
  // Multiples of P (positive and negative), P - 1, P + 1, extremes.
  for (int m : {0, 1, 2, 3, -1, -2, -5}) {
    BIGNUM* v = BN_dup(p.get());
    // BN_mul_word takes an unsigned word, so the magnitude is multiplied first and the sign set
    // after. Each multiple must reduce to 0, never to P itself.
    BN_mul_word(v, static_cast<BN_ULONG>(m < 0 ? -m : m));
    if (m < 0) BN_set_negative(v, 1);
    add(v);
  }
  for (int d : {-1, 1}) {
    BIGNUM* v = BN_dup(p.get());
    if (d < 0)
      BN_sub_word(v, 1);
    else
      BN_add_word(v, 1);
    add(v);
  }
  {
    BIGNUM* v = BN_new();  // 2^(2 bits) - 1, the largest fast input
    // For the 192-bit prime this sets bit 384, and subtracting 1 leaves 384 one bits.
    BN_set_bit(v, 2 * bits);
    BN_sub_word(v, 1);
    add(v);
    BIGNUM* w = BN_dup(v);
    BN_set_negative(w, 1);
    add(w);
    // The largest product of two reduced operands; its residue is 1, since P - 1 is congruent to
    // -1.
    BIGNUM* sq = BN_new();  // (P - 1)^2
    BIGNUM* pm1 = BN_dup(p.get());
    BN_sub_word(pm1, 1);
    BN_CTX* ctx = BN_CTX_new();
    BN_mul(sq, pm1, pm1, ctx);
    BN_CTX_free(ctx);
    BN_free(pm1);
    add(sq);
    BIGNUM* longer = BN_new();  // longer than twice the field: MPMod path
    // For the 192-bit prime this sets bit 424, well past the 384 bits of a double-width product.
    BN_set_bit(longer, 2 * bits + 40);
    BN_add_word(longer, 12345);
    add(longer);
  }
  for (int i = 0; i < 300; ++i) {
    BIGNUM* v = BN_new();
    // Twice the field size is at least 384 here, so the modulo never wraps within 300 rounds and
    // the length limit grows from 1 to 300 bits.
    BN_rand(v, 1 + i % (2 * bits), BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY);
    if (i % 3 == 0) BN_set_negative(v, 1);
    add(v);
  }
  BN_CTX* ctx = BN_CTX_new();
  for (const BN& v : inputs) {
    BN expected(BN_new());
    // BN_nnmod gives a result from 0 to P - 1 for negative input too: -1 becomes P - 1, where
    // BN_mod would keep the minus sign.
    BN_nnmod(expected.get(), v.get(), p.get(), ctx);
    MPInt x = FromBN(v.get());
    GetParam().reduce(x.ref());
    EXPECT_EQ(MPToHex(x), MPToHex(FromBN(expected.get())));
    EXPECT_GE(x->Sign, 0);
  }
  if (GetParam().mulmod != nullptr) {
    // Pairs each input with the next, so mulmod also gets operands that are negative or not below
    // P.
    for (std::size_t i = 0; i + 1 < inputs.size(); ++i) {
      BN expected(BN_new());
      BN_mod_mul(expected.get(), inputs[i].get(), inputs[i + 1].get(), p.get(), ctx);
      MPInt a = FromBN(inputs[i].get()), b = FromBN(inputs[i + 1].get()), r;
      GetParam().mulmod(a, b, r.ref());
      EXPECT_EQ(MPToHex(r), MPToHex(FromBN(expected.get())));
    }
  }
  BN_CTX_free(ctx);
}

// The functions are named directly and not read from the loaded curve, so this suite tests them
// whatever the loader installs.
INSTANTIATE_TEST_SUITE_P(
    Nist, FastReduction,
    ::testing::Values(ReduceCase{"1.2.840.10045.3.1.1", &NISTReduceP192, &NISTMulModP192},
                      ReduceCase{"1.3.132.0.33", &NISTReduceP224, &NISTMulModP224},
                      ReduceCase{"1.2.840.10045.3.1.7", &NISTReduceP256, &NISTMulModP256},
                      ReduceCase{"1.3.132.0.34", &NISTReduceP384, nullptr},
                      ReduceCase{"1.3.132.0.35", &NISTReduceP521, nullptr}));

}  // namespace
}  // namespace halvex
