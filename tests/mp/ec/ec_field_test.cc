// The fixed-width field arithmetic against OpenSSL's BIGNUM: the P-256
// products, squares, sums, differences and halves modulo p in every
// operation set (portable, prime built in, MULX/ADX where the CPU has it),
// the products modulo the group order n, the inversion chains and the
// general inversion by sliding windows, on random operands and on the
// edge values 0, 1, 2, m - 1, m - 2 and values near 2^256; and the
// constant-time table reads against a plain index.
#include <openssl/bn.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/mp/mp_bignum.h"
#include "toolkit/mp/ec/ec_named_curves.h"
#include "toolkit/mp/ec/internal/ec_ct.h"
#include "toolkit/mp/ec/internal/ec_dispatch.h"
#include "toolkit/mp/ec/internal/ec_divsteps.h"
#include "toolkit/mp/ec/x86/ec_lookup_avx2.h"

namespace halvex {
namespace {

using ec_detail::TFe;
using ec_detail::TFeN;
using test::BN;

using Words = TFeN<4>;

struct CtxFree {
  void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};

BN Bn(const std::uint64_t* w, int n) {
  std::vector<unsigned char> be(8 * static_cast<std::size_t>(n));
  for (int i = 0; i < 8 * n; ++i)
    be[be.size() - 1 - i] = static_cast<unsigned char>(w[i / 8] >> (8 * (i % 8)));
  return BN(BN_bin2bn(be.data(), static_cast<int>(be.size()), nullptr));
}

Words FromBn(const BIGNUM* b) {
  unsigned char be[32];
  EXPECT_EQ(BN_bn2binpad(b, be, 32), 32);
  Words w{};
  for (int i = 0; i < 32; ++i) w.w[i / 8] |= std::uint64_t{be[31 - i]} << (8 * (i % 8));
  return w;
}

std::string Hex(const Words& w) {
  BN b = Bn(w.w, 4);
  char* h = BN_bn2hex(b.get());
  std::string s(h);
  OPENSSL_free(h);
  return s;
}

// One modulus below 2^256 with OpenSSL's view of Montgomery products.
class TOracle {
 public:
  explicit TOracle(const std::uint64_t* m) : FM(Bn(m, 4)), FCtx(BN_CTX_new()) {
    BN r(BN_new());
    BN_set_bit(r.get(), 256);
    FRInv.reset(BN_mod_inverse(nullptr, r.get(), FM.get(), FCtx.get()));
  }
  // a b / 2^256 mod m.
  Words MontMul(const Words& a, const Words& b) const {
    BN x = Bn(a.w, 4), y = Bn(b.w, 4), r(BN_new());
    BN_mod_mul(r.get(), x.get(), y.get(), FM.get(), FCtx.get());
    BN_mod_mul(r.get(), r.get(), FRInv.get(), FM.get(), FCtx.get());
    return FromBn(r.get());
  }
  Words Add(const Words& a, const Words& b, bool subtract) const {
    BN x = Bn(a.w, 4), y = Bn(b.w, 4), r(BN_new());
    if (subtract) {
      BN_mod_sub(r.get(), x.get(), y.get(), FM.get(), FCtx.get());
    } else {
      BN_mod_add(r.get(), x.get(), y.get(), FM.get(), FCtx.get());
    }
    return FromBn(r.get());
  }
  // a / 2 mod m.
  Words Half(const Words& a) const {
    BN x = Bn(a.w, 4), two(BN_new()), inv(BN_new()), r(BN_new());
    BN_set_word(two.get(), 2);
    BN_mod_inverse(inv.get(), two.get(), FM.get(), FCtx.get());
    BN_mod_mul(r.get(), x.get(), inv.get(), FM.get(), FCtx.get());
    return FromBn(r.get());
  }
  // a^-1 mod m (0 for 0).
  Words Inverse(const Words& a) const {
    BN x = Bn(a.w, 4), r(BN_new());
    if (BN_is_zero(x.get())) return Words{};
    BN_mod_inverse(r.get(), x.get(), FM.get(), FCtx.get());
    return FromBn(r.get());
  }

 private:
  BN FM;
  std::unique_ptr<BN_CTX, CtxFree> FCtx;
  BN FRInv;
};

// Edge operands below m, then random ones.
std::vector<Words> Operands(const std::uint64_t* m, std::uint64_t seed, int random) {
  auto minus = [m](std::uint64_t d) {
    Words w{{m[0] - d, m[1], m[2], m[3]}};
    return w;
  };
  std::vector<Words> v = {Words{{0, 0, 0, 0}},
                          Words{{1, 0, 0, 0}},
                          Words{{2, 0, 0, 0}},
                          minus(1),
                          minus(2),
                          Words{{0, 0, 0, 0x8000000000000000ull}},  // 2^255
                          Words{{~0ull, ~0ull, ~0ull, m[3] - 1}},   // top word below m's
                          Words{{~0ull, 0, ~0ull, 0}},
                          Words{{0, ~0ull, 0, m[3] >> 1}}};
  std::mt19937_64 rng(seed);
  for (int i = 0; i < random; ++i) {
    Words w{{rng(), rng(), rng(), rng() % m[3]}};
    v.push_back(w);
  }
  return v;
}

const std::uint64_t* PrimeP() { return ec_detail::kP256Prime; }
const std::uint64_t* OrderN() { return ec_detail::kP256Order; }

// The P-256 field of a curve loaded the way the curve code loads it.
const ec_detail::TECField& P256Field() {
  static const TECCurve curve = [] {
    TECCurve c;
    LoadNamedCurve("1.2.840.10045.3.1.7", c);
    return c;
  }();
  static const ec_detail::TECField field(curve.P);
  return field;
}

// The products and squares of one operation set modulo m (with
// FieldOperations also its sums, differences and halves), against BIGNUM.
template <bool FieldOperations, class Ops>
void CheckOps(const Ops& f, const std::uint64_t* m, const char* name) {
  SCOPED_TRACE(name);
  const TOracle oracle(m);
  const std::vector<Words> v = Operands(m, m[0], 120);
  for (std::size_t i = 0; i < v.size(); ++i) {
    const Words& a = v[i];
    const Words& b = v[(i * 7 + 3) % v.size()];
    Words r;
    f.Mul(r, a, b);
    ASSERT_EQ(Hex(r), Hex(oracle.MontMul(a, b))) << Hex(a) << " * " << Hex(b);
    f.Sqr(r, a);
    ASSERT_EQ(Hex(r), Hex(oracle.MontMul(a, a))) << Hex(a) << "^2";
    r = a;  // in place
    f.Mul(r, r, r);
    ASSERT_EQ(Hex(r), Hex(oracle.MontMul(a, a)));
    if constexpr (FieldOperations) {
      f.Add(r, a, b);
      ASSERT_EQ(Hex(r), Hex(oracle.Add(a, b, false))) << Hex(a) << " + " << Hex(b);
      f.Sub(r, a, b);
      ASSERT_EQ(Hex(r), Hex(oracle.Add(a, b, true))) << Hex(a) << " - " << Hex(b);
      f.Half(r, a);
      ASSERT_EQ(Hex(r), Hex(oracle.Half(a))) << Hex(a) << " / 2";
    }
  }
}

TEST(P256Field, PortableOperationsMatchBignum) {
  CheckOps<true>(ec_detail::TP256Ops(P256Field()), PrimeP(), "TP256Ops");
  CheckOps<true>(ec_detail::TFieldOps<4>(P256Field()), PrimeP(), "TFieldOps<4>");
}

TEST(P256Field, MulxAdxOperationsMatchBignum) {
#if defined(__x86_64__)
  if (!ec_detail::x86::MulxAdxUsable()) GTEST_SKIP() << "no BMI2/ADX (or HALVEX_PORTABLE=1)";
  CheckOps<true>(ec_detail::TP256MulxOps(P256Field()), PrimeP(), "TP256MulxOps");
#else
  GTEST_SKIP() << "not x86-64";
#endif
}

TEST(P256Order, ProductsMatchBignum) {
  CheckOps<false>(ec_detail::TP256OrderOps(), OrderN(), "TP256OrderOps");
#if defined(__x86_64__)
  if (ec_detail::x86::MulxAdxUsable()) {
    CheckOps<false>(ec_detail::TP256OrderMulxOps(), OrderN(), "MULX/ADX");
  }
#endif
}

// Divsteps inversion for the P-256 prime and order and for moduli of
// fewer words and other shapes.
TEST(DivstepInverse, MatchesBignum) {
  const std::uint64_t p224[4] = {1, 0xFFFFFFFF00000000ull, ~0ull, 0xFFFFFFFFull};
  const std::uint64_t small[4] = {0x8000000000000001ull, 0, 0, 0};  // 2^63 + 1
  const std::uint64_t odd_top[4] = {0x1234567890ABCDEFull, 5, 7, 0x8000000000000000ull};
  for (const std::uint64_t* m : {PrimeP(), OrderN(), p224, odd_top}) {
    const TOracle oracle(m);
    const ec_detail::TDivstepInverse divsteps(m);
    for (Words a : Operands(m, m[1], 300)) {
      BN x = Bn(a.w, 4), mb = Bn(m, 4), g(BN_new());
      std::unique_ptr<BN_CTX, CtxFree> ctx(BN_CTX_new());
      BN_nnmod(x.get(), x.get(), mb.get(), ctx.get());  // the smaller moduli
      a = FromBn(x.get());
      BN_gcd(g.get(), x.get(), mb.get(), ctx.get());
      if (!BN_is_one(g.get()) && !BN_is_zero(x.get())) continue;  // no inverse
      Words r;
      divsteps.Invert(r.w, a.w);
      ASSERT_EQ(Hex(r), Hex(oracle.Inverse(a)))
          << "1 / " << Hex(a) << " mod " << Hex(Words{{m[0], m[1], m[2], m[3]}});
      Words in_place = a;
      divsteps.Invert(in_place.w, in_place.w);
      ASSERT_EQ(Hex(in_place), Hex(r));
    }
  }
  // A one-word modulus that is not prime, and an invertible value.
  const ec_detail::TDivstepInverse tiny(small);
  Words five{{5, 0, 0, 0}}, r;
  tiny.Invert(r.w, five.w);
  BN m = Bn(small, 4), x = Bn(five.w, 4), e(BN_new());
  std::unique_ptr<BN_CTX, CtxFree> ctx(BN_CTX_new());
  BN_mod_inverse(e.get(), x.get(), m.get(), ctx.get());
  EXPECT_EQ(Hex(r), Hex(FromBn(e.get())));
}

// TECField: the out-of-line products (MULX/ADX for 256-bit moduli where
// the CPU has it) and Inv with the chains for the P-256 moduli and sliding
// windows for the others.
TEST(CurveFields, InverseMatchesBignum) {
  for (const char* oid : {"1.2.840.10045.3.1.7", "1.3.132.0.33", "1.2.840.10045.3.1.4",
                          "1.3.132.0.34", "1.3.132.0.35"}) {
    SCOPED_TRACE(oid);
    TECCurve c;
    ASSERT_TRUE(LoadNamedCurve(oid, c));
    for (PMPInteger modulus : {c.P.get(), c.N.get()}) {
      const ec_detail::TECField f(modulus);
      BN m = test::ToBN(modulus);
      std::unique_ptr<BN_CTX, CtxFree> ctx(BN_CTX_new());
      std::mt19937_64 rng(f.Bits());
      for (int i = 0; i < 12; ++i) {
        BN x(BN_new());
        if (i == 0) BN_one(x.get());
        if (i == 1) BN_sub(x.get(), m.get(), BN_value_one());
        if (i > 1) BN_rand_range(x.get(), m.get());
        if (BN_is_zero(x.get())) BN_one(x.get());
        TFe a, r;
        ASSERT_TRUE(f.Load(a, test::FromBN(x.get())));
        f.ToMont(a, a);
        f.Inv(r, a);
        f.Mul(r, r, a);
        f.FromMont(r, r);
        MPInt one;
        f.Store(r, one.ref());
        EXPECT_EQ(test::MPToHex(one), "1") << "x = " << BN_bn2hex(x.get());
        // And the product against BIGNUM.
        BN y(BN_new()), expected(BN_new());
        BN_rand_range(y.get(), m.get());
        TFe b, p;
        ASSERT_TRUE(f.Load(b, test::FromBN(y.get())));
        f.ToMont(b, b);
        f.Mul(p, a, b);  // a R b R / R
        f.FromMont(p, p);
        f.Store(p, one.ref());
        BN_mod_mul(expected.get(), x.get(), y.get(), m.get(), ctx.get());
        EXPECT_EQ(test::MPToHex(one), test::MPToHex(test::FromBN(expected.get())));
      }
      TFe zero{}, r;
      f.Inv(r, zero);
      EXPECT_TRUE(f.IsZero(r)) << "0 has no inverse and gives 0";
    }
  }
}

// The comb's constant-time table read gives what a plain index gives.
TEST(TableRead, EveryEntryAndOutOfRange) {
  for (int words : {4, 8, 12, 16}) {
    std::mt19937_64 rng(words);
    const std::size_t count = 64;
    std::vector<std::uint64_t> table(count * static_cast<std::size_t>(words));
    for (auto& w : table) w = rng();
    for (std::uint64_t index = 0; index <= count; ++index) {
      std::uint64_t portable[16] = {}, vector[16] = {}, expected[16] = {};
      if (index < count) std::memcpy(expected, &table[index * words], 8 * words);
      switch (words) {
        case 4: ec_detail::LookupWords<4>(portable, table.data(), count, index); break;
        case 8: ec_detail::LookupWords<8>(portable, table.data(), count, index); break;
        case 12: ec_detail::LookupWords<12>(portable, table.data(), count, index); break;
        default: ec_detail::LookupWords<16>(portable, table.data(), count, index); break;
      }
      EXPECT_EQ(std::memcmp(portable, expected, 8 * words), 0) << words << " words, " << index;
#if defined(__x86_64__)
      if (ec_detail::x86::Avx2Usable()) {
        ec_detail::x86::LookupAvx2(vector, table.data(), count, words, index);
        EXPECT_EQ(std::memcmp(vector, expected, 8 * words), 0) << words << " words, " << index;
      }
#endif
    }
  }
}

}  // namespace
}  // namespace halvex
