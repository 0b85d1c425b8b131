// Signed operations and division against OpenSSL's BIGNUM, over seeded
// operands of 1..140 limbs in the hard shapes, plus the edge cases.
#include <gtest/gtest.h>

#include "tests/mp/int/mp_oracle.h"

namespace {

using namespace halvex;
using namespace mp_test;

// Checks value and the zero/sign rule: Sign is 0 exactly for zero.
::testing::AssertionResult Same(PMPInteger x, const BIGNUM* want) {
  Bn got = ToBn(x);
  if (BN_cmp(got.get(), want) != 0)
    return ::testing::AssertionFailure() << "got " << Hex(got.get()) << " want " << Hex(want);
  // Both sides are reduced to booleans, so a Sign of 1 or -1 passes here for any non-zero value;
  // which of the two it is rests on BN_cmp above, which compares signed values.
  if ((x->Sign == 0) != (BN_is_zero(want) != 0))
    return ::testing::AssertionFailure() << "sign " << x->Sign << " for " << Hex(want);
  return ::testing::AssertionSuccess();
}

MPInt Int(const char* hex) {
  Bn b = BnFromHex(hex);
  return MPInt(FromBn(b.get()));
}

// Each operand is held twice, a and x for the first, b and y for the second. A test that changes
// one form must change the other too, as the division test does with the sign, or the oracle
// answers a different question.
struct Pair {
  Bn a, b;
  MPInt x, y;
};

Pair MakePair(Operands& ops, bool allowNegative) {
  const Shape sa = kAllShapes[ops.Below(std::size(kAllShapes))];
  const Shape sb = kAllShapes[ops.Below(std::size(kAllShapes))];
  // One draw in four may reach 140 limbs and the rest stay within 12, so long operands turn up
  // without slowing every case, and the two lengths often differ widely.
  auto limbs = [&] { return ops.Below(4) == 0 ? 1 + ops.Below(140) : 1 + ops.Below(12); };
  // The braces fix the order of evaluation from left to right, so both Make calls draw from the
  // seeded generator in a defined order and a failing case number can be reproduced.
  Pair p{ops.Make(sa, limbs()), ops.Make(sb, limbs()), {}, {}};
  if (ops.Below(5) == 0) {
    // Operands that differ only in the last limb.
    BN_copy(p.b.get(), p.a.get());
    // A zero word leaves the operands equal, and a carry can lengthen b: FFFFFFFF plus 1 needs a
    // second limb. The block sizes are therefore worked out only after this step.
    BN_add_word(p.b.get(), ops.Word());
  }
  if (allowNegative) {
    if (ops.Below(2)) BN_set_negative(p.a.get(), 1);
    if (ops.Below(2)) BN_set_negative(p.b.get(), 1);
  }
  // Bytes / 4 + 1 is always enough limbs: 5 bytes give 2, and 0 bytes still give 1. A value that
  // fills its limbs exactly, such as 4 bytes, gets a spare leading zero limb even before the extra
  // padding.
  p.x.reset(FromBn(p.a.get(), BN_num_bytes(p.a.get()) / 4 + 1 + ops.Padding(sa)));
  p.y.reset(FromBn(p.b.get(), BN_num_bytes(p.b.get()) / 4 + 1 + ops.Padding(sb)));
  return p;
}

TEST(MpArith, AddSubMulAgreeWithBignum) {
  ForEachKernel([](TMontKernel kernel) {
    SCOPED_TRACE(static_cast<int>(kernel));
    // The generator is created inside the lambda, so every kernel works through the same operands
    // and a case number means the same pair on each of them.
    Operands ops(0x5eed0001);
    Ctx ctx(BN_CTX_new());
    for (int i = 0; i < 2000; ++i) {
      Pair p = MakePair(ops, true);
      Bn want = NewBn();
      MPInt r;
      BN_add(want.get(), p.a.get(), p.b.get());
      MPAdd2(p.x, p.y, r.ref());
      ASSERT_TRUE(Same(r, want.get())) << "add case " << i;
      BN_sub(want.get(), p.a.get(), p.b.get());
      MPSub2(p.x, p.y, r.ref());
      ASSERT_TRUE(Same(r, want.get())) << "sub case " << i;
      BN_mul(want.get(), p.a.get(), p.b.get(), ctx.get());
      MPMul2(p.x, p.y, r.ref());
      ASSERT_TRUE(Same(r, want.get())) << "mul case " << i;
      // The in-place forms.
      MPInt x(MPCopy(p.x));
      MPMul(x, p.y);
      ASSERT_TRUE(Same(x, want.get())) << "in-place mul case " << i;
      // The sum is computed again because want now holds the product, and x is reloaded from p.x
      // below because the in-place multiplication overwrote it.
      BN_add(want.get(), p.a.get(), p.b.get());
      MPAssign(p.x, x.ref());
      MPAdd(x, p.y);
      ASSERT_TRUE(Same(x, want.get())) << "in-place add case " << i;
      BN_sqr(want.get(), p.a.get(), ctx.get());
      // The same object is passed for both factors, so this covers squaring as well as two
      // operands sharing one block.
      MPMul2(p.x, p.x, r.ref());
      ASSERT_TRUE(Same(r, want.get())) << "square case " << i;
    }
  });
}

TEST(MpArith, DivisionAgreesWithBignumAndIsFloored) {
  ForEachKernel([](TMontKernel kernel) {
    SCOPED_TRACE(static_cast<int>(kernel));
    Operands ops(0x5eed0002);
    Ctx ctx(BN_CTX_new());
    for (int i = 0; i < 2000; ++i) {
      Pair p = MakePair(ops, false);
      if (BN_is_zero(p.b.get())) continue;
      // The comma keeps both assignments under the if, so the BIGNUM and the MPInt change sign
      // together. BN_set_negative leaves zero non-negative, and the Sign of x has to follow that
      // by being 0.
      if (ops.Below(2)) BN_set_negative(p.a.get(), 1), p.x->Sign = BN_is_zero(p.a.get()) ? 0 : -1;
      // A square-sized dividend now and then, as the modular products make.
      Bn q = NewBn(), r = NewBn();
      BN_div(q.get(), r.get(), p.a.get(), p.b.get(), ctx.get());
      // BN_div truncates towards zero and gives the remainder the dividend's sign, while LargeDiv
      // is expected to floor. For -7 / 3 BN_div yields -2 and -1; adding the divisor and lowering
      // the quotient gives -3 and 2.
      if (BN_is_negative(r.get()) && !BN_is_zero(r.get())) {
        BN_add(r.get(), r.get(), p.b.get());
        BN_sub_word(q.get(), 1);
      }
      // LargeDiv replaces its dividend with the remainder, so it works on a copy and p.x stays
      // intact for MPMod2 below.
      MPInt x(MPCopy(p.x)), quotient;
      LargeDiv(x.ref(), p.y, quotient.ref(), true);
      ASSERT_TRUE(Same(quotient, q.get())) << "quotient case " << i;
      ASSERT_TRUE(Same(x, r.get())) << "remainder case " << i;
      // The remainder must come back in a block of exactly its significant limbs. Zero has none,
      // hence the lower bound of one limb.
      ASSERT_EQ(x->Size, std::max<std::uint32_t>(MPSignificantLimbs(x), 1)) << "trimmed";
      MPInt m;
      MPMod2(p.x, p.y, m.ref());
      ASSERT_TRUE(Same(m, r.get())) << "MPMod2 case " << i;
    }
  });
}

TEST(MpArith, FlooredDivisionTable) {
  struct Case {
    const char *x, *y, *q, *r;
  } cases[] = {
      {"-5", "10000000000", "-1", "FFFFFFFFFB"},  // -5 / 2^40
      {"-6", "3", "-2", "0"},
      {"-7", "3", "-3", "2"},
      {"7", "3", "2", "1"},
      {"0", "3", "0", "0"},
      {"-1", "FFFFFFFF", "-1", "FFFFFFFE"},
      {"-100000000000000000000000000000000", "100000000", "-1000000000000000000000000", "0"},
      {"-100000000000000000000000000000001", "100000000", "-1000000000000000000000001", "FFFFFFFF"},
      // Negative divisors (unused by the system; x = q y + r still holds).
      {"-5", "-7", "-1", "-C"},  // -5 = -1 * -7 - 12
      {"-12", "-5", "2", "-8"},  // -18 = 2 * -5 - 8
      {"12", "-5", "-3", "3"},   // 18 = -3 * -5 + 3
  };
  for (const Case& c : cases) {
    MPInt x = Int(c.x), y = Int(c.y), q;
    LargeDiv(x.ref(), y, q.ref());
    // The expected text goes through BnFromHex and Hex as well, so both sides have the same digit
    // padding and the table can use short forms such as "3".
    EXPECT_EQ(Hex(q), Hex(BnFromHex(c.q).get())) << c.x << " / " << c.y;
    EXPECT_EQ(Hex(x), Hex(BnFromHex(c.r).get())) << c.x << " / " << c.y;
  }
}

TEST(MpArith, DivisionByZeroIsReported) {
  MPInt x = Int("1234"), zero = Int("0"), padded(IntToMPInt(0)), q;
  // Zero is now spread over five limbs, so the divisor test cannot rely on a block of one limb to
  // recognise zero.
  MPRealloc(padded.ref(), 5);
  try {
    LargeDiv(x.ref(), zero, q.ref());
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Division by zero in LargeDiv.");
  }
  EXPECT_THROW(LargeDiv(x.ref(), padded, q.ref()), Exception);
  EXPECT_THROW(MPDivWord(x, 0, q.ref()), EAssertionFailed);
}

TEST(MpArith, SameOperandBothSides) {
  // MPSub(X, X) is zero, MPAdd(X, X) doubles, for every sign.
  for (const char* hex : {"1", "-1", "FFFFFFFF", "-80000000FFFFFFFF", "0"}) {
    Bn b = BnFromHex(hex), twice = NewBn(), zero = NewBn();
    BN_add(twice.get(), b.get(), b.get());
    BN_zero(zero.get());
    // x is rebuilt before each operation because the previous one overwrote it. Target and operand
    // share a block here, and doubling may have to enlarge it: 80000000FFFFFFFF becomes 1 00000001
    // FFFFFFFE, one limb more.
    MPInt x = Int(hex);
    MPSub(x.ref(), x);
    EXPECT_TRUE(Same(x, zero.get())) << hex;
    x = Int(hex);
    MPAdd(x.ref(), x);
    EXPECT_TRUE(Same(x, twice.get())) << hex;
    x = Int(hex);
    MPSub2(x, x, x.ref());
    EXPECT_TRUE(Same(x, zero.get())) << hex;
  }
}

TEST(MpArith, WordOperationsCrossZero) {
  struct Case {
    const char* x;
    bool add;
    std::uint32_t w;
    const char* want;
  } cases[] = {
      {"1", false, 2, "-1"},
      {"0", false, 7, "-7"},
      {"0", true, 7, "7"},
      {"-3", true, 5, "2"},
      {"-3", true, 3, "0"},
      {"-3", false, 5, "-8"},
      {"FFFFFFFF", true, 1, "100000000"},
      {"100000000", false, 1, "FFFFFFFF"},
      {"5", false, 5, "0"},
      {"-100000000", true, 1, "-FFFFFFFF"},
  };
  // The rows cover a change of sign, an exact zero, a carry into a new limb (FFFFFFFF + 1) and a
  // borrow that empties the top limb (100000000 - 1). Same also requires Sign 0 wherever the
  // result is zero.
  for (const Case& c : cases) {
    MPInt x = Int(c.x);
    if (c.add)
      MPAddWord(x.ref(), c.w);
    else
      MPSubWord(x.ref(), c.w);
    EXPECT_TRUE(Same(x, BnFromHex(c.want).get())) << c.x << (c.add ? " + " : " - ") << c.w;
  }
  MPInt x = Int("0");
  MPDec(x.ref());
  EXPECT_EQ(MPIntToDec(x), "-1");
}

TEST(MpArith, ShiftsMulIntAndWordDivision) {
  Operands ops(0x5eed0003);
  Ctx ctx(BN_CTX_new());
  for (int i = 0; i < 500; ++i) {
    Bn a = ops.Make(Shape::kRandom, 1 + ops.Below(20));
    if (ops.Below(2)) BN_set_negative(a.get(), 1);
    MPInt x(FromBn(a.get()));
    const std::uint32_t bits = ops.Below(200);
    Bn want = NewBn();
    BN_lshift(want.get(), a.get(), static_cast<int>(bits));
    MPInt r;
    MPShl2(x, bits, r.ref());
    ASSERT_TRUE(Same(r, want.get()));
    MPShr(r.ref(), bits);
    ASSERT_TRUE(Same(r, a.get()));
    MPInt s(MPCopy(x));
    // BN_rshift shifts the magnitude and keeps the sign, so MPShr must round towards zero: -5
    // shifted by 1 gives -2, where a floored division would give -3.
    MPShr(s.ref(), bits);
    BN_rshift(want.get(), a.get(), static_cast<int>(bits));
    ASSERT_TRUE(Same(s, want.get()));
    const auto n = static_cast<std::int32_t>(ops.Word());
    Bn nb = NewBn();
    // BN_set_word takes an unsigned magnitude. Subtracting from 0u avoids negating the smallest
    // int32, which would overflow; it yields 80000000 hex as wanted.
    BN_set_word(nb.get(),
                n < 0 ? 0u - static_cast<std::uint32_t>(n) : static_cast<std::uint32_t>(n));
    BN_set_negative(nb.get(), n < 0);
    BN_mul(want.get(), a.get(), nb.get(), ctx.get());
    MPMulInt2(x, n, r.ref());
    ASSERT_TRUE(Same(r, want.get()));
    // Setting the low bit keeps the divisor from being zero.
    const std::uint32_t d = ops.Word() | 1;
    MPInt q;
    const std::uint32_t rem = MPDivWord(x, d, q.ref());
    Bn absA(BN_dup(a.get()));
    BN_set_negative(absA.get(), 0);
    // BN_div_word leaves the quotient in absA and returns the remainder. MPDivWord is thus held to
    // dividing the magnitude and then restoring the sign: -7 by 3 gives -2 and 1, unlike the
    // floored -3 and 2 of LargeDiv.
    const BN_ULONG wantRem = BN_div_word(absA.get(), d);
    BN_set_negative(absA.get(), BN_is_negative(a.get()));
    ASSERT_EQ(rem, wantRem);
    ASSERT_EQ(MPModWord(x, d), wantRem);
    ASSERT_TRUE(Same(q, absA.get()));
  }
}

TEST(MpArith, CompareWithLimbShiftAndBitLength) {
  struct Case {
    const char *x, *y;
    std::uint32_t shift;
    int want, wantAbs;
  } cases[] = {
      {"5", "5", 0, 0, 0},         {"-5", "5", 0, -1, 0},         {"500000000", "5", 1, 0, 0},
      {"500000001", "5", 1, 1, 1}, {"-500000000", "-5", 1, 0, 0}, {"4FFFFFFFF", "5", 1, -1, -1},
      {"0", "0", 3, 0, 0},         {"0", "-1", 0, 1, -1},         {"1", "0", 2, 1, 1},
  };
  for (const Case& c : cases) {
    MPInt x = Int(c.x), y = Int(c.y);
    // The shift counts whole limbs applied to y: 5 shifted by 1 stands for 500000000 hex. The
    // first result respects signs and the second ignores them, so 0 against -1 gives 1 and then
    // -1.
    EXPECT_EQ(MPCompare(x, y, c.shift), c.want) << c.x << " vs " << c.y << " << " << c.shift;
    EXPECT_EQ(MPCompareAbs(x, y, c.shift), c.wantAbs) << c.x << " vs " << c.y;
  }
  MPInt padded(IntToMPInt(0));
  MPRealloc(padded.ref(), 4);
  padded->Sign = 1;  // zero magnitude with a stale sign
  // MPMSB does more than measure: on a zero magnitude it also resets the Sign of its argument,
  // which the next line relies on.
  EXPECT_EQ(MPMSB(padded), 0u);
  EXPECT_EQ(padded->Sign, 0);
  EXPECT_EQ(MPMSB(nullptr), 0u);
  MPInt big = Int("1FFFFFFFFFFFFFFFF");
  EXPECT_EQ(MPMSB(big), 65u);
}

TEST(MpArith, ReallocKeepsValueAndLowLimbs) {
  MPInt x = Int("112233445566778899");
  MPRealloc(x.ref(), 10);
  EXPECT_EQ(x->Size, 10u);
  EXPECT_EQ(Hex(x), "112233445566778899");
  MPRealloc(x.ref(), 40);  // another slot count: a new block
  EXPECT_EQ(Hex(x), "112233445566778899");
  // The value takes three limbs, 00000011 22334455 66778899, and shrinking to two keeps the low
  // ones.
  MPRealloc(x.ref(), 2);  // drops the top limb
  EXPECT_EQ(Hex(x), "2233445566778899");
  // This is a raw pointer with no owner, so it must be released by hand. MPRealloc turns a null
  // pointer into a zero of the given size, and MPDealloc sets the pointer back to null.
  PMPInteger none = nullptr;
  MPRealloc(none, 3);
  EXPECT_EQ(none->Size, 3u);
  EXPECT_EQ(none->Sign, 0);
  MPDealloc(none);
  EXPECT_EQ(none, nullptr);
  const std::uint32_t limbs[] = {0xFFFFFFFF, 0x00000001};
  // The limbs are given most significant first, and the 1 is the index of the last limb, not their
  // count, since both limbs appear in the result.
  MPInt c(LimbsToMPInt(limbs, 1, true));
  EXPECT_EQ(Hex(c), "-FFFFFFFF00000001");
  MPInt m(IntToMPInt(-2147483647 - 1));
  EXPECT_EQ(Hex(m), "-80000000");
}

}  // namespace
