// The constant-time arithmetic (TSecretModulus, MPSecret*) on every kernel
// and the IFMA path, against OpenSSL's BIGNUM.
#include <gtest/gtest.h>

#include "tests/mp/int/mp_oracle.h"
#include "toolkit/mp/int/mp_secret.h"

namespace {

using namespace halvex;
using namespace mp_test;

// The modulus needs bit 0 set and must exceed 1, since TSecretModulus rejects even values and 1. A
// single limb of shape kTopLimbOne is exactly 1, and 3 takes its place.
Bn OddModulus(Operands& ops, Shape shape, std::uint32_t limbs) {
  Bn m = ops.Make(shape, limbs);
  BN_set_bit(m.get(), 0);
  if (BN_is_one(m.get())) BN_set_word(m.get(), 3);
  return m;
}

// Names the vector path as well, because ForEachKernel runs the widest kernel twice where IFMA is
// available and the kernel number alone would not tell the runs apart.
std::string Label(TMontKernel k, std::uint32_t limbs, Shape shape) {
  return "kernel " + std::to_string(static_cast<int>(k)) + " vector " +
         std::to_string(static_cast<int>(MontDefaultVector())) + ", " + std::to_string(limbs) +
         " limbs, shape " + std::to_string(static_cast<int>(shape));
}

// Moduli of every length the kernels and the IFMA path treat apart (the
// fused 8/16-word products, 1024 to 4096 bits), in the shapes that break
// limb arithmetic, with bases longer than the modulus and exponents from
// zero to longer than the modulus.
TEST(SecretModulusTest, ExpMatchesOpenSsl) {
  // The generator sits outside ForEachKernel, so its stream runs on from kernel to kernel: each
  // gets other operands, and which ones depends on the kernels the CPU has.
  Operands ops(2101);
  Ctx ctx(BN_CTX_new());
  ForEachKernel([&](TMontKernel kernel) {
    for (std::uint32_t limbs : {1u, 2u, 3u, 8u, 16u, 17u, 32u, 48u, 64u, 96u, 128u}) {
      for (Shape shape :
           {Shape::kRandom, Shape::kAllOnes, Shape::kTopLimbOne, Shape::kLeadingZeros}) {
        const std::string label = Label(kernel, limbs, shape);
        Bn m = OddModulus(ops, shape, limbs);
        Bn base = ops.Make(Shape::kRandom, limbs + 2);
        Bn want = NewBn();
        // For kLeadingZeros the modulus gets one to three zero limbs on top; the result must keep
        // that padded Size, so 8 limbs with 2 of padding give a 10-limb r.
        MPInt pm(FromBn(m.get(), limbs + ops.Padding(shape))), pb(FromBn(base.get())), r;
        TSecretModulus mod(pm);
        for (std::uint32_t elimbs : {0u, 1u, limbs, limbs + 1}) {
          Bn e = elimbs == 0 ? NewBn() : ops.Make(Shape::kRandom, elimbs);
          if (elimbs == 0) BN_zero(e.get());
          MPInt pe(FromBn(e.get(), elimbs == 0 ? 1 : elimbs));
          mod.Exp(pb, pe, r.ref());
          BN_mod_exp(want.get(), base.get(), e.get(), m.get(), ctx.get());
          // Both sides are printed through BIGNUM, so leading zero limbs in r do not matter here;
          // its width is checked on its own.
          ASSERT_EQ(Hex(r), Hex(want.get())) << label << ", exponent limbs " << elimbs;
          ASSERT_EQ(r->Size, pm->Size) << label;
          ASSERT_EQ(r->Sign, 1) << label;
        }
      }
    }
  });
}

// Products, sums, differences, reductions and Fermat inverses modulo small
// and RSA-sized primes, with operands above the modulus too.
TEST(SecretModulusTest, ModularOperationsMatchOpenSsl) {
  Operands ops(2102);
  Ctx ctx(BN_CTX_new());
  ForEachKernel([&](TMontKernel kernel) {
    for (int bits : {61, 160, 256, 521, 1024, 2048}) {
      Bn p = NewBn();
      BN_generate_prime_ex(p.get(), bits, 0, nullptr, nullptr, nullptr);
      // Rounds up to whole limbs: 61 bits give 2, 521 bits give 17.
      const std::uint32_t limbs = static_cast<std::uint32_t>((bits + 31) / 32);
      const std::string label = Label(kernel, limbs, Shape::kRandom);
      MPInt pp(FromBn(p.get())), r;
      TSecretModulus mod(pp);
      ASSERT_EQ(mod.Bits(), static_cast<std::uint32_t>(bits));
      for (int round = 0; round < 4; ++round) {
        // a is reduced below p, while b stays about three times as long. Reduce, Mul and
        // InversePrime take that long b; Add and Sub get its residue bred.
        Bn a = ops.Make(Shape::kRandom, limbs), b = ops.Make(Shape::kRandom, 3 * limbs);
        BN_nnmod(a.get(), a.get(), p.get(), ctx.get());
        Bn want = NewBn(), bred = NewBn();
        BN_nnmod(bred.get(), b.get(), p.get(), ctx.get());
        MPInt pa(FromBn(a.get())), pb(FromBn(b.get())), pbred(FromBn(bred.get()));

        mod.Reduce(pb, r.ref());
        ASSERT_EQ(Hex(r), Hex(bred.get())) << "Reduce " << label;
        mod.Mul(pa, pb, r.ref());
        BN_mod_mul(want.get(), a.get(), b.get(), p.get(), ctx.get());
        ASSERT_EQ(Hex(r), Hex(want.get())) << "Mul " << label;
        mod.Add(pa, pbred, r.ref());
        BN_mod_add(want.get(), a.get(), bred.get(), p.get(), ctx.get());
        ASSERT_EQ(Hex(r), Hex(want.get())) << "Add " << label;
        mod.Sub(pa, pbred, r.ref());
        BN_mod_sub(want.get(), a.get(), bred.get(), p.get(), ctx.get());
        ASSERT_EQ(Hex(r), Hex(want.get())) << "Sub " << label;
        mod.InversePrime(pb, r.ref());
        // The inverse exists only if b is no multiple of p, which for a random b and a prime of 61
        // bits or more is practically certain.
        BN_mod_inverse(want.get(), b.get(), p.get(), ctx.get());
        ASSERT_EQ(Hex(r), Hex(want.get())) << "InversePrime " << label;
      }
      // A multiple of the modulus reduces to an unnormalised zero.
      MPInt multiple;
      MPMul2(pp, pp, multiple.ref());
      mod.Reduce(multiple, r.ref());
      EXPECT_TRUE(MPIsZero(r)) << label;
    }
  });
}

// Runs outside ForEachKernel, so on the default kernel and vector path alone; the lengths put the
// shorter operand on either side.
TEST(SecretArithmeticTest, ProductSumAndRemainderMatchOpenSsl) {
  Operands ops(2103);
  Ctx ctx(BN_CTX_new());
  for (std::uint32_t la : {1u, 5u, 32u}) {
    for (std::uint32_t lb : {1u, 7u, 33u}) {
      for (Shape shape : {Shape::kRandom, Shape::kAllOnes, Shape::kLeadingZeros, Shape::kZero}) {
        Bn a = ops.Make(shape, la), b = ops.Make(Shape::kRandom, lb);
        BN_set_bit(b.get(), 0);  // a non-zero divisor
        MPInt pa(FromBn(a.get(), la + ops.Padding(shape))), pb(FromBn(b.get(), lb)), r;
        Bn want = NewBn();
        MPSecretMul(pa, pb, r.ref());
        BN_mul(want.get(), a.get(), b.get(), ctx.get());
        ASSERT_EQ(Hex(r), Hex(want.get())) << la << "x" << lb;
        // The width is the sum of both sizes whatever the values: 5 and 7 limbs give 12, even for
        // a zero a.
        ASSERT_EQ(r->Size, pa->Size + pb->Size);
        MPSecretAdd(pa, pb, r.ref());
        BN_add(want.get(), a.get(), b.get());
        ASSERT_EQ(Hex(r), Hex(want.get())) << la << "+" << lb;
        BN_clear_bit(b.get(), 0);  // the bit-by-bit remainder takes even moduli
        if (BN_is_zero(b.get())) BN_set_word(b.get(), 2);
        MPInt even(FromBn(b.get(), lb));
        MPSecretMod(pa, even, r.ref());
        BN_nnmod(want.get(), a.get(), b.get(), ctx.get());
        ASSERT_EQ(Hex(r), Hex(want.get())) << la << " mod " << lb;
        ASSERT_EQ(r->Size, even->Size);
      }
    }
  }
}

TEST(SecretModulusTest, RejectsEvenAndTinyModuli) {
  // 1 is odd yet refused, so being odd is not enough: a modulus must also exceed 1.
  for (std::int32_t m : {0, 1, 2, 10}) {
    MPInt pm(IntToMPInt(m));
    EXPECT_THROW(TSecretModulus{pm}, Exception) << m;
  }
}

}  // namespace
