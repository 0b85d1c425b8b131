// Inverses, Jacobi symbols and square roots against OpenSSL; Lucas
// sequences against their defining recurrence.
#include <gtest/gtest.h>

#include "tests/mp/int/mp_oracle.h"

namespace {

using namespace halvex;
using namespace mp_test;

// Compares the number theory routines with answers obtained another way. OpenSSL supplies inverses
// and Jacobi symbols, LucasV and PowMod recompute Lucas results in plain 64-bit arithmetic, and
// square roots are judged by squaring them again. Random operands come from fixed seeds, with
// hand-picked cases beside them for zero, shared factors, even moduli and composites. Where no
// inverse or root exists the tests expect a zero result, and where a precondition is broken they
// expect an exception.
MPInt Dec(const char* text) {
  MPInt x;
  EXPECT_TRUE(DecToMPInt(x.ref(), text));
  return x;
}

TEST(MpNumberTheory, InversesAgreeWithBignum) {
  Operands ops(0x5eed0201);
  Ctx ctx(BN_CTX_new());
  int invertible = 0;
  for (int i = 0; i < 1500; ++i) {
    const std::uint32_t limbs = ops.Below(4) == 0 ? 1 + ops.Below(70) : 1 + ops.Below(10);
    Bn m = ops.Make(i % 3 == 0 ? Shape::kTopLimbMax : Shape::kRandom, limbs);
    // Half the cases are forced odd; the others may stay even, which MPInvMod must handle but the
    // binary algorithm is not asked to.
    if (i % 2 == 0) BN_set_bit(m.get(), 0);
    if (BN_is_zero(m.get()) || BN_is_one(m.get())) continue;
    Bn x = ops.Make(Shape::kRandom, 1 + ops.Below(limbs + 2));
    if (ops.Below(4) == 0) BN_set_negative(x.get(), 1);
    // A null return means there is no inverse. OpenSSL also queues an error for it, which is
    // cleared so it does not linger into later calls.
    Bn want(BN_mod_inverse(nullptr, x.get(), m.get(), ctx.get()));
    ERR_clear_error();
    // r starts at 99 so that a zero found below must have been written by MPInvMod.
    MPInt mx(FromBn(x.get())), mm(FromBn(m.get())), r(IntToMPInt(99));
    MPInvMod(mx, mm, r.ref());
    if (!want) {
      ASSERT_TRUE(MPIsZero(r)) << "not invertible, case " << i;
      continue;
    }
    ++invertible;
    ASSERT_EQ(Hex(r), Hex(want.get())) << "MPInvMod case " << i;
    // The binary algorithm adds M once to a negative X.
    const bool aboveMinusM = !BN_is_negative(x.get()) || BN_ucmp(x.get(), m.get()) < 0;
    if (BN_is_odd(m.get()) && aboveMinusM) {
      MPInt b;
      MPBinaryInvMod(mx, mm, b.ref());
      ASSERT_EQ(Hex(b), Hex(want.get())) << "MPBinaryInvMod case " << i;
      // X * Y^-1: MPDivMod(one, x) is the inverse again.
      MPInt one(IntToMPInt(1));
      // The quotient replaces the first argument, so the 1 is built anew for each case.
      MPDivMod(one.ref(), mx, mm);
      ASSERT_EQ(Hex(one), Hex(want.get())) << "MPDivMod case " << i;
    }
  }
  // Guards against a loop that skips its way to a pass because hardly any draw had an inverse.
  EXPECT_GT(invertible, 500);
  // A none result stays none when there is no inverse.
  MPInt six(IntToMPInt(6)), nine(IntToMPInt(9));
  PMPInteger none = nullptr;
  MPInvMod(six, nine, none);
  EXPECT_EQ(none, nullptr);
  // The binary algorithm needs a positive X after adding M once, and ends
  // (with zero) instead of looping when gcd(X, M) > 1.
  MPInt zero(IntToMPInt(0)), r;
  EXPECT_THROW(MPBinaryInvMod(zero, nine, r.ref()), EAssertionFailed);
  MPBinaryInvMod(six, nine, r.ref());
  EXPECT_TRUE(MPIsZero(r));
}

TEST(MpNumberTheory, JacobiAgreesWithBignum) {
  struct Case {
    int a, n, want;
  } table[] = {{2, 7, 1}, {2, 5, -1}, {3, 9, 0}, {0, 1, 1}, {0, 3, 0}, {-1, 7, -1}, {5, 1, 1}};
  for (const Case& c : table) {
    MPInt a(IntToMPInt(c.a)), n(IntToMPInt(c.n));
    EXPECT_EQ(MPJacobi(a, n), c.want) << c.a << "/" << c.n;
  }
  Operands ops(0x5eed0202);
  Ctx ctx(BN_CTX_new());
  for (int i = 0; i < 2000; ++i) {
    // The first 1800 cases stay within 4 limbs and the last 200 go up to 40.
    Bn n = ops.Make(Shape::kRandom, 1 + ops.Below(i < 1800 ? 4 : 40));
    BN_set_bit(n.get(), 0);
    Bn a = ops.Make(Shape::kRandom, 1 + ops.Below(6));
    if (i % 7 == 0) BN_mul_word(a.get(), static_cast<BN_ULONG>(BN_get_word(n.get()) & 0xFF) | 1);
    if (ops.Below(3) == 0) BN_set_negative(a.get(), 1);
    MPInt ma(FromBn(a.get())), mn(FromBn(n.get()));
    ASSERT_EQ(MPJacobi(ma, mn), BN_kronecker(a.get(), n.get(), ctx.get())) << "case " << i;
  }
}

// RSA-sized moduli (the Rabin-Williams signer asks for (f/N) with N of
// 1024 to 4096 bits), products with a common factor among them.
TEST(MpNumberTheory, JacobiOfLargeModuliAgreesWithBignum) {
  Operands ops(0x5eed0203);
  Ctx ctx(BN_CTX_new());
  for (int i = 0; i < 60; ++i) {
    Bn n = ops.Make(Shape::kRandom, 32 * (1 + static_cast<std::uint32_t>(i % 4)));
    BN_set_bit(n.get(), 0);
    Bn a = ops.Make(Shape::kRandom, 8 + ops.Below(130));
    if (i % 5 == 0) BN_mul_word(a.get(), 3);
    if (i % 5 == 0) BN_mul_word(n.get(), 3);  // a common factor: the symbol is 0
    if (i % 3 == 0) BN_set_negative(a.get(), 1);
    MPInt ma(FromBn(a.get())),
        mn(FromBn(n.get(), static_cast<std::uint32_t>(BN_num_bytes(n.get()) / 4 + 2)));
    ASSERT_EQ(MPJacobi(ma, mn), BN_kronecker(a.get(), n.get(), ctx.get())) << "case " << i;
  }
}

// V_k by the recurrence V_0 = 2, V_1 = P, V_k = P V_{k-1} - Q V_{k-2} (mod N).
std::uint64_t LucasV(std::int64_t p, std::int64_t q, std::uint64_t k, std::int64_t n) {
  // In C++ the remainder takes the sign of the dividend, so n is added before the second
  // reduction: -3 modulo 7 goes from -3 to 4.
  auto mod = [n](std::int64_t v) { return ((v % n) + n) % n; };
  std::int64_t v0 = mod(2), v1 = mod(p);
  if (k == 0) return v0;
  for (std::uint64_t i = 1; i < k; ++i) {
    // Both factors are reduced first, so with n at most 65521 the products stay far inside 64
    // bits. For P = 1, Q = 2, n = 7 the sequence runs 2, 1, 4, 2.
    const std::int64_t v2 = mod(mod(p) * v1 - mod(q) * v0);
    v0 = v1;
    v1 = v2;
  }
  return v1;
}

std::uint64_t PowMod(std::uint64_t b, std::uint64_t e, std::uint64_t n) {
  // Taking 1 % n makes the result 0 for n = 1, also when the exponent is zero.
  std::uint64_t r = 1 % n;
  b %= n;
  while (e) {
    // Works from the low bit up, squaring b each turn: for e = 10 the factors taken are b^2 and
    // b^8. The products fit because n is small here.
    if (e & 1) r = r * b % n;
    b = b * b % n;
    e >>= 1;
  }
  return r;
}

TEST(MpNumberTheory, LucasSequenceMatchesRecurrence) {
  for (std::int64_t n : {7, 11, 101, 65521}) {
    for (std::int64_t p : {1, 2, 3, 10}) {
      for (std::int64_t q : {1, 2, 5, -3}) {
        for (std::uint64_t k : {1u, 2u, 3u, 10u, 33u, 100u}) {
          MPInt mn(IntToMPInt(static_cast<std::int32_t>(n))),
              mp(IntToMPInt(static_cast<std::int32_t>(p)));
          MPInt mq(IntToMPInt(static_cast<std::int32_t>(q))),
              mk(IntToMPInt(static_cast<std::int32_t>(k)));
          MPInt qk, vk;
          MPLucasSequence(mn, mp, mq, mk, qk.ref(), vk.ref());
          EXPECT_EQ(MPIntToDec(vk), std::to_string(LucasV(p, q, k, n)))
              << "V_" << k << "(" << p << "," << q << ") mod " << n;
          // Q may be negative, as with -3, and PowMod takes unsigned values, so it is first
          // brought into 0 to n - 1.
          const std::uint64_t qmod = static_cast<std::uint64_t>(((q % n) + n) % n);
          // The first output is Q to the power K / 2 rounded down: Q^16 for K = 33, and 1 for K =
          // 1.
          EXPECT_EQ(MPIntToDec(qk),
                    std::to_string(PowMod(qmod, k / 2, static_cast<std::uint64_t>(n))));
        }
      }
    }
  }
  MPInt n(IntToMPInt(7)), one(IntToMPInt(1)), zero(IntToMPInt(0)), qk, vk;
  // K = 0 must be refused with exactly this message; FAIL() is reached if the call returns
  // normally.
  try {
    MPLucasSequence(n, one, one, zero, qk.ref(), vk.ref());
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "K must be non-zero");
  }
}

TEST(MpNumberTheory, SquareRootsInEveryResidueClass) {
  Ctx ctx(BN_CTX_new());
  // Primes = 3 (mod 4), = 5 (mod 8), = 1 (mod 8), small and large.
  const char* primes[] = {
      "7", "1000003",
      "115792089210356248762697446949407573530086143415290314195533631308867097853951",  // P-256 (3
                                                                                         // mod 4)
      "13", "1000037",
      "57896044618658097711785492504343953926634992332820282019728792003956564819949",  // 2^255-19
                                                                                        // (5 mod 8)
      "17", "1000033",
      "26959946667150639794667015087019630673557916260026308143510066298881",  // P-224 (1 mod 8)
  };
  mp_test::Operands ops(0x5eed0203);
  for (const char* ptext : primes) {
    MPInt p = Dec(ptext);
    Bn pb = ToBn(p);
    int roots = 0, nonResidues = 0;
    for (int i = 0; i < 30; ++i) {
      Bn g = ops.Make(Shape::kRandom, 9);
      BN_nnmod(g.get(), g.get(), pb.get(), ctx.get());
      MPInt mg(FromBn(g.get())), z;
      const bool found = MPSqrtModPrime2(mg, p, z.ref());
      const int symbol = BN_kronecker(g.get(), pb.get(), ctx.get());
      // Symbol 0 means that P divides G, which counts as found because 0 is then a root.
      ASSERT_EQ(found, symbol != -1) << ptext << " G=" << Hex(g.get());
      if (found) {
        ++roots;
        Bn zb = ToBn(z), sq = NewBn();
        BN_mod_sqr(sq.get(), zb.get(), pb.get(), ctx.get());
        // The square is compared and not the root, since z and P - z are equally valid answers.
        ASSERT_EQ(BN_cmp(sq.get(), g.get()), 0) << ptext;
      } else {
        ++nonResidues;
        ASSERT_TRUE(MPIsZero(z));
      }
    }
    // Both outcomes must turn up for each prime, otherwise one branch above would have gone
    // untested.
    EXPECT_GT(roots, 0) << ptext;
    EXPECT_GT(nonResidues, 0) << ptext;
    // G = 0 has the root 0, also when P = 1 (mod 8).
    MPInt zero(IntToMPInt(0)), z;
    EXPECT_TRUE(MPSqrtModPrime2(zero, p, z.ref())) << ptext;
    EXPECT_TRUE(MPIsZero(z));
    // G = P is not reduced but is congruent to 0, so it must give the root 0 as well.
    MPInt pg(MPCopy(p));
    EXPECT_TRUE(MPSqrtModPrime2(pg, p, z.ref())) << "G = P";
    EXPECT_TRUE(MPIsZero(z));
  }
}

TEST(MpNumberTheory, SquareRootRejectsEvenAndEndsOnCompositeModuli) {
  MPInt even(IntToMPInt(1000)), g(IntToMPInt(4)), z;
  try {
    MPSqrtModPrime2(g, even, z.ref());
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "MPSqrtModPrime2: An even integer cannot be a prime.");
  }
  // Composite moduli = 1 (mod 8), as explicit curve parameters in a
  // certificate may give: the answer comes back (true only with a real root).
  for (const char* n :
       {"561", "1105", "41041", "3215031751", "340282366920938463463374607431768211457"}) {
    MPInt p = Dec(n);
    for (std::int32_t gv : {2, 3, 4, 7, 9, 10}) {
      MPInt gg(IntToMPInt(gv)), root;
      // Either answer is accepted, even for G = 4 with its plain root 2. What must hold is that
      // true comes with a root that squares to G and false with zero.
      if (MPSqrtModPrime2(gg, p, root.ref())) {
        MPInt sq;
        MPMulMod2(root, root, p, sq.ref());
        // The values of G are at most 10 and the smallest modulus is 561, so the reduced square
        // can be compared with G directly.
        EXPECT_EQ(MPIntToDec(sq), std::to_string(gv)) << n;
      } else {
        EXPECT_TRUE(MPIsZero(root));
      }
    }
  }
}

}  // namespace
