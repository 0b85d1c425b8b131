// The AVX-512 IFMA exponentiation path (radix 2^52) against OpenSSL's
// BN_mod_exp on the moduli it serves: hard modulus shapes at both ends of
// every served length, bases 0, 1, M - 1, exponents 0, 1 and M - 1, every
// window width, and the working arrays zero afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/mp/int/mp_oracle.h"
#include "toolkit/util/cpu.h"

namespace {

using namespace halvex;
using namespace mp_test;

bool SkipWithoutIfma() { return !MontVectorAvailable(TMontVector::mvIfma52); }

// Base^Exponent mod M on the IFMA path equals BN_mod_exp, and the
// workspace is all zero after the call.
void Check(const BIGNUM* base, const BIGNUM* exponent, const BIGNUM* modulus, unsigned width,
           const std::string& label) {
  Ctx ctx(BN_CTX_new());
  Bn want = NewBn();
  ASSERT_EQ(BN_mod_exp(want.get(), base, exponent, modulus, ctx.get()), 1);
  MPInt b(FromBn(base)), e(FromBn(exponent)), m(FromBn(modulus)), r;
  ASSERT_TRUE(MontVectorServes(TMontVector::mvIfma52, (BN_num_bits(modulus) + 31) / 32)) << label;
  TMontWorkspace ws;
  MontExpMod(b, e, m, r.ref(), TMontKernel::mkWide64, TMontVector::mvIfma52, width, ws);
  ASSERT_EQ(Hex(r), Hex(want.get())) << label;
  ASSERT_EQ(r->Size, m->Size) << label;
  ASSERT_EQ(r->Sign, BN_is_zero(want.get()) ? 0 : 1) << label;
  ASSERT_GT(ws.Words(), 0u);
  ASSERT_TRUE(ws.AllZero()) << "working arrays left behind, " << label;
}

// Odd moduli of the served lengths (n32 = 31, 32, 47, 48, 63, 64, 95, 96,
// 127, 128 limbs: each digit count at its smallest and largest) in every
// shape that stresses the digit conversion and the 2M bound (all ones:
// the largest M for R; just above a limb boundary: the smallest).
std::vector<Bn> Moduli(Operands& ops) {
  std::vector<Bn> out;
  for (std::uint32_t limbs : {31u, 32u, 47u, 48u, 63u, 64u, 95u, 96u, 127u, 128u}) {
    for (Shape shape : {Shape::kRandom, Shape::kAllOnes, Shape::kTopLimbOne, Shape::kTopLimbMax,
                        Shape::kSparse}) {
      Bn m = ops.Make(shape, limbs);
      if (shape == Shape::kSparse) BN_set_bit(m.get(), static_cast<int>(32 * limbs - 1));
      BN_set_bit(m.get(), 0);
      out.push_back(std::move(m));
    }
    Bn plus = NewBn();  // 2^(32 (limbs - 1)) + small, odd: just above a limb boundary
    BN_set_word(plus.get(), ops.Word() | 1);
    BN_set_bit(plus.get(), static_cast<int>(32 * (limbs - 1)));
    out.push_back(std::move(plus));
  }
  return out;
}

TEST(MpIfma, HardModuliBasesAndExponentsAgreeWithBignum) {
  if (SkipWithoutIfma()) GTEST_SKIP() << "no AVX512F/AVX512VL/AVX512IFMA on this CPU";
  Operands ops(0x5eed1f01);
  for (const Bn& m : Moduli(ops)) {
    const int bits = BN_num_bits(m.get());
    Bn mMinus1 = NewBn(), mMinus2 = NewBn(), zero = NewBn(), one = NewBn(), two = NewBn();
    BN_sub(mMinus1.get(), m.get(), BN_value_one());
    BN_sub(mMinus2.get(), mMinus1.get(), BN_value_one());
    BN_one(one.get());
    BN_set_word(two.get(), 2);
    Bn random = ops.Make(Shape::kRandom, static_cast<std::uint32_t>(bits / 32));
    Bn allOnes = ops.Make(Shape::kAllOnes, static_cast<std::uint32_t>(bits / 32));
    const BIGNUM* bases[] = {zero.get(),    one.get(),    two.get(),    mMinus1.get(),
                             mMinus2.get(), random.get(), allOnes.get()};
    // Full-length exponents up to 2048 bits; shorter ones above, which
    // take the same products.
    Bn eRandom = ops.Make(Shape::kRandom, std::min(bits / 32, 16));
    std::vector<const BIGNUM*> exponents = {zero.get(), one.get(), two.get(), eRandom.get()};
    if (bits <= 2048) exponents.push_back(mMinus1.get());
    for (const BIGNUM* base : bases) {
      if (BN_cmp(base, m.get()) >= 0) continue;
      for (const BIGNUM* e : exponents)
        Check(base, e, m.get(), 0, std::to_string(bits) + " bits, modulus " + Hex(m.get()));
    }
  }
}

TEST(MpIfma, EveryWindowWidth) {
  if (SkipWithoutIfma()) GTEST_SKIP() << "no AVX512F/AVX512VL/AVX512IFMA on this CPU";
  Operands ops(0x5eed1f02);
  for (std::uint32_t limbs : {32u, 48u, 64u, 96u, 128u}) {
    Bn m = ops.Make(Shape::kRandom, limbs);
    BN_set_bit(m.get(), 0);
    Bn base = ops.Make(Shape::kRandom, limbs - 1);
    for (unsigned width = 1; width <= 8; ++width)
      for (std::uint32_t elimbs : {1u, 3u, std::min(limbs, 32u)})
        Check(base.get(), ops.Make(Shape::kRandom, elimbs).get(), m.get(), width,
              "width " + std::to_string(width));
  }
}

// Many random cases: operands whose digits make the lane sums and the
// carry resolution take every turn.
TEST(MpIfma, SeededRandomCasesAgreeWithBignum) {
  if (SkipWithoutIfma()) GTEST_SKIP() << "no AVX512F/AVX512VL/AVX512IFMA on this CPU";
  Operands ops(0x5eed1f03);
  Ctx ctx(BN_CTX_new());
  for (int i = 0; i < 300; ++i) {
    const std::uint32_t sizes[] = {32, 48, 64, 96, 128};
    const std::uint32_t limbs = sizes[i % 5] - ops.Below(2);
    Bn m = ops.Make(ops.Below(4) == 0 ? Shape::kTopLimbMax : Shape::kRandom, limbs);
    BN_set_bit(m.get(), 0);
    Bn base = ops.Make(Shape::kRandom, limbs), e = ops.Make(Shape::kRandom, 1 + ops.Below(4));
    BN_nnmod(base.get(), base.get(), m.get(), ctx.get());
    Check(base.get(), e.get(), m.get(), 0, "case " + std::to_string(i));
  }
}

// MPMontExpMod takes the path by default on such CPUs; its result is the
// one the 64-bit kernel gives, base out of range or not.
TEST(MpIfma, DefaultPathMatchesTheLimbKernels) {
  if (CpuPortableForced()) {
    EXPECT_FALSE(MontVectorAvailable(TMontVector::mvIfma52));
    EXPECT_EQ(MontDefaultVector(), TMontVector::mvNone);
    EXPECT_EQ(MontDefaultKernel(), TMontKernel::mkPortable32);
    return;
  }
  if (SkipWithoutIfma()) GTEST_SKIP() << "no AVX512F/AVX512VL/AVX512IFMA on this CPU";
  EXPECT_EQ(MontDefaultVector(), TMontVector::mvIfma52);
  EXPECT_FALSE(MontVectorServes(TMontVector::mvIfma52, 30));
  EXPECT_FALSE(MontVectorServes(TMontVector::mvIfma52, 33));
  EXPECT_FALSE(MontVectorServes(TMontVector::mvIfma52, 129));
  EXPECT_FALSE(MontVectorServes(TMontVector::mvNone, 32));
  Operands ops(0x5eed1f04);
  for (std::uint32_t limbs : {32u, 64u}) {
    Bn m = ops.Make(Shape::kRandom, limbs), e = ops.Make(Shape::kRandom, limbs);
    BN_set_bit(m.get(), 0);
    Bn over = ops.Make(Shape::kRandom, limbs + 3);  // not below M
    MPInt mm(FromBn(m.get())), ee(FromBn(e.get())), r1, r2;
    for (bool negative : {false, true}) {
      MPInt b(FromBn(over.get()));
      if (negative) b->Sign = -1;
      MPMontExpMod(b, ee, mm, r1.ref());
      TMontWorkspace ws;
      MontExpMod(b, ee, mm, r2.ref(), TMontKernel::mkWide64, TMontVector::mvNone, 0, ws);
      EXPECT_EQ(Hex(r1), Hex(r2)) << limbs << (negative ? " negative" : "");
    }
  }
}

}  // namespace
