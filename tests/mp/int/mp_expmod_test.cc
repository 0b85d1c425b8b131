// Both exponentiation engines, every kernel and every window width, against
// OpenSSL's BN_mod_exp.
#include <gtest/gtest.h>

#include "tests/mp/int/mp_oracle.h"

namespace {

using namespace halvex;
using namespace mp_test;

// Checks modular exponentiation by letting OpenSSL work out the residue and comparing it with both
// engines in hex. CheckAll is the shared path: it runs MPExpModWindow first and then, for an odd
// modulus, MontExpMod once per kernel and vector pair that Kernels() lists. Moduli, bases and
// exponents come from a seeded Operands, so adding or reordering draws in a test changes its later
// cases. The closing tests pin down the helpers under the engines: out-of-range bases, the word
// inverse and the working lengths.
struct KernelPath {
  TMontKernel kernel;
  TMontVector vector;
};

// Every kernel this CPU has, and the IFMA path where it has that.
std::vector<KernelPath> Kernels() {
  std::vector<KernelPath> out;
  // A kernel the CPU lacks is left out instead of failing, so a pass covers just the paths of the
  // machine that ran it.
  for (TMontKernel k : {TMontKernel::mkPortable32, TMontKernel::mkWide64, TMontKernel::mkWide64Adx})
    if (MontKernelAvailable(k)) out.push_back({k, TMontVector::mvNone});
  if (MontVectorAvailable(TMontVector::mvIfma52))
    out.push_back({TMontKernel::mkWide64, TMontVector::mvIfma52});
  return out;
}

// Checks MPExpMod, and MontExpMod with every kernel for odd moduli,
// against BN_mod_exp (with the base reduced the mathematical way).
void CheckAll(const BIGNUM* base, const BIGNUM* exponent, const BIGNUM* modulus, unsigned width,
              const std::string& label) {
  Ctx ctx(BN_CTX_new());
  Bn reduced = NewBn(), want = NewBn();
  // BN_nnmod gives the non-negative remainder, so -5 mod 7 becomes 2. Only the expected value uses
  // this reduced base; the engines get the raw one and must do their own reduction.
  BN_nnmod(reduced.get(), base, modulus, ctx.get());
  BN_mod_exp(want.get(), reduced.get(), exponent, modulus, ctx.get());
  const std::string wantHex = Hex(want.get());
  MPInt b(FromBn(base)), e(FromBn(exponent)), m(FromBn(modulus)), r;
  MPExpModWindow(b, e, m, r.ref(), width);
  ASSERT_EQ(Hex(r), wantHex) << "MPExpMod " << label;
  // Zero carries Sign 0, not 1; a base of zero or a modulus of 1 gets here.
  ASSERT_EQ(r->Sign, BN_is_zero(want.get()) ? 0 : 1) << label;
  // Montgomery reduction needs M to be invertible modulo a power of two, so an even modulus ends
  // with the division engine checked.
  if (!BN_is_odd(modulus)) return;
  for (const KernelPath& k : Kernels()) {
    TMontWorkspace ws;
    MontExpMod(b, e, m, r.ref(), k.kernel, k.vector, width, ws);
    ASSERT_EQ(Hex(r), wantHex) << "MontExpMod kernel " << static_cast<int>(k.kernel) << " vector "
                               << static_cast<int>(k.vector) << " " << label;
    // The Montgomery result keeps the modulus's Size even when its value would fit in fewer limbs.
    ASSERT_EQ(r->Size, m->Size) << label;
    // Without this, AllZero() could hold simply because the workspace had never been used.
    ASSERT_GT(ws.Words(), 0u);
    ASSERT_TRUE(ws.AllZero()) << "working arrays left behind, " << label;
  }
}

Bn OddModulus(Operands& ops, Shape shape, std::uint32_t limbs) {
  Bn m = ops.Make(shape, limbs);
  // Done before the low bit is set: a zero draw would otherwise become the modulus 1, which has a
  // test of its own.
  if (BN_is_zero(m.get())) BN_set_word(m.get(), 3);
  BN_set_bit(m.get(), 0);
  return m;
}

// A seeded exponent of exactly `bits` bits.
Bn RandomBits(Operands& ops, std::uint32_t bits) {
  // Must return here, since bits - 1 below would wrap around for zero.
  if (bits == 0) return NewBn();
  // Rounds up to whole limbs, then trims. For 33 bits this draws 2 limbs, the mask keeps bits 0 to
  // 32, and setting bit 32 fixes the length even when the draw had a zero there.
  Bn e = ops.Make(Shape::kRandom, (bits + 31) / 32);
  BN_mask_bits(e.get(), static_cast<int>(bits));
  BN_set_bit(e.get(), static_cast<int>(bits - 1));
  return e;
}

TEST(MpExpMod, EnginesAgreeOverModulusLengthsAndShapes) {
  ForEachKernel([](TMontKernel kernel) {
    SCOPED_TRACE(static_cast<int>(kernel));
    // Seeded inside the lambda, so each kernel's turn starts from the same operands.
    Operands ops(0x5eed0101);
    // Several lengths sit beside the steps of MontWorkingLength: 17 stays 17 while 18 grows to 24,
    // and 33 grows to 48.
    const std::uint32_t lengths[] = {1,  2,  3,  4,  5,  8,  16, 17, 18,
                                     24, 31, 32, 33, 48, 64, 65, 96, 128};
    const Shape shapes[] = {Shape::kRandom, Shape::kTopLimbOne, Shape::kTopLimbMax,
                            Shape::kPowerPlus, Shape::kAllOnes};
    for (std::uint32_t limbs : lengths) {
      for (Shape shape : shapes) {
        Bn m = OddModulus(ops, shape, limbs);
        // Base shapes: below M, negative, not below M, longer than the
        // working length, zero.
        Bn base = ops.Make(Shape::kRandom, limbs);
        switch (ops.Below(5)) {
          case 0: BN_set_negative(base.get(), 1); break;
          case 1: BN_add(base.get(), base.get(), m.get()); break;
          case 2: base = ops.Make(Shape::kRandom, limbs * 2 + 20); break;
          case 3: BN_zero(base.get()); break;
          default: break;
        }
        // The added 1 keeps the exponent from being empty. Longer moduli get shorter exponents,
        // which bounds the running time.
        Bn e = RandomBits(ops, limbs <= 32 ? 1 + ops.Below(700) : 1 + ops.Below(200));
        CheckAll(base.get(), e.get(), m.get(), 0, std::to_string(limbs) + " limbs");
      }
    }
  });
}

TEST(MpExpMod, ExponentsStraddlingEveryWindowThreshold) {
  Operands ops(0x5eed0102);
  // Each value is the last exponent length before the window widens, so both sides of the step are
  // run. The expectations below fix the two ends: 18 bits give width 1 and 19 give 3, 3584 give 7
  // and 3585 give 8.
  for (std::uint32_t threshold : {18u, 48u, 160u, 480u, 1344u, 3584u}) {
    for (std::uint32_t bits : {threshold, threshold + 1}) {
      for (std::uint32_t limbs : {5u, 17u}) {
        Bn m = OddModulus(ops, Shape::kRandom, limbs);
        Bn base = ops.Make(Shape::kRandom, limbs);
        Bn e = RandomBits(ops, bits);
        CheckAll(base.get(), e.get(), m.get(), 0, std::to_string(bits) + " exponent bits");
      }
    }
  }
  EXPECT_EQ(MPExpWindowWidth(18), 1u);
  EXPECT_EQ(MPExpWindowWidth(19), 3u);
  EXPECT_EQ(MPExpWindowWidth(3584), 7u);
  EXPECT_EQ(MPExpWindowWidth(3585), 8u);
}

TEST(MpExpMod, EveryWindowWidth) {
  Operands ops(0x5eed0103);
  for (unsigned width = 1; width <= 8; ++width) {
    for (std::uint32_t limbs : {1u, 12u, 32u, 33u}) {
      Bn m = OddModulus(ops, Shape::kRandom, limbs);
      Bn base = ops.Make(Shape::kRandom, limbs);
      // One and two bits are shorter than the wider windows, and 333 is a multiple of no tested
      // width but 1 and 3, so the others meet a partial window.
      for (std::uint32_t bits : {1u, 2u, 7u, 64u, 333u}) {
        Bn e = RandomBits(ops, bits);
        CheckAll(base.get(), e.get(), m.get(), width, "width " + std::to_string(width));
      }
    }
  }
}

TEST(MpExpMod, ZeroExponentUnitModulusAndEvenModulus) {
  Operands ops(0x5eed0104);
  Bn m = OddModulus(ops, Shape::kRandom, 9), base = ops.Make(Shape::kRandom, 9), zero = NewBn();
  Bn one = NewBn(), even = ops.Make(Shape::kRandom, 9);
  BN_one(one.get());
  CheckAll(base.get(), zero.get(), m.get(), 0, "exponent 0");
  // Anything modulo 1 is 0, so even exponent 0 must give 0 here and not 1.
  CheckAll(base.get(), zero.get(), one.get(), 0, "modulus 1");
  CheckAll(base.get(), m.get(), one.get(), 0, "modulus 1");
  BN_clear_bit(even.get(), 0);
  CheckAll(base.get(), m.get(), even.get(), 0, "even modulus, division engine");
  MPInt b(FromBn(base.get())), e(FromBn(m.get())), em(FromBn(even.get())), r;
  // The Montgomery entry point refuses an even modulus; it does not fall back to division.
  EXPECT_THROW(MPMontExpMod(b, e, em, r.ref()), EAssertionFailed);
}

TEST(MpExpMod, MontgomeryReducesEveryOutOfRangeBase) {
  // Bases of the modulus's length but not below it, and negative ones,
  // must give MPExpMod's result.
  MPInt m, e, r1, r2;
  DecToMPInt(m.ref(), "340282366920938463463374607431768211297");  // 2^128 - 159
  DecToMPInt(e.ref(), "65537");
  // In order these are M + 1, a small negative, -(M + 3) and M itself, so the powers are taken of
  // 1, M - 5, M - 3 and 0.
  for (const char* base :
       {"340282366920938463463374607431768211298", "-5", "-340282366920938463463374607431768211300",
        "340282366920938463463374607431768211297"}) {
    MPInt b;
    DecToMPInt(b.ref(), base);
    MPExpMod(b, e, m, r1.ref());
    MPMontExpMod(b, e, m, r2.ref());
    EXPECT_EQ(MPIntToDec(r1), MPIntToDec(r2)) << base;
  }
}

TEST(MpExpMod, WordInverse) {
  for (std::uint32_t a : {1u, 3u, 0xFFFFFFFFu, 0x12345679u, 0x80000001u}) {
    // The function returns the negated inverse, so the product is -1 modulo 2^32. For a = 3 it is
    // 0x55555555, and three times that is 0xFFFFFFFF.
    EXPECT_EQ(static_cast<std::uint32_t>(a * MPWordInverse(a)), 0xFFFFFFFFu) << a;
  }
  // Even words, zero included, have no inverse modulo 2^32.
  EXPECT_THROW(MPWordInverse(6), EAssertionFailed);
  EXPECT_THROW(MPWordInverse(0), EAssertionFailed);
}

TEST(MpExpMod, WorkingLengths) {
  struct Case {
    std::uint32_t n, L;
  } cases[] = {{1, 4},   {4, 4},   {5, 6},   {7, 8},   {9, 12},  {13, 16}, {16, 16},
               {17, 17}, {18, 24}, {25, 32}, {33, 48}, {49, 64}, {65, 96}, {97, 128}};
  for (const Case& c : cases) EXPECT_EQ(MontWorkingLength(c.n), c.L) << c.n;
}

}  // namespace
