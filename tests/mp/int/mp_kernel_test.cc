// The 64-bit limb kernels on their own: the fused Montgomery product and
// square (plain and BMI2 builds) against OpenSSL's BIGNUM, and the ADX row
// and square passes against the plain 64-bit kernels they replace.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "tests/mp/int/mp_oracle.h"
#include "toolkit/mp/int/internal/mp_kernel_policies.h"
#include "toolkit/mp/int/x86/mp_mont_fused.h"
#include "toolkit/util/cpu.h"

namespace {

using namespace mp_test;
namespace k = halvex::mp_kernels;
namespace f = halvex::mp_fused;
using Words = std::vector<std::uint64_t>;

Bn FromWords(const Words& w) {
  std::vector<unsigned char> bytes(w.size() * 8);
  for (std::size_t i = 0; i < w.size(); ++i)
    for (int b = 0; b < 8; ++b) bytes[bytes.size() - 1 - (8 * i + b)] = w[i] >> (8 * b);
  return Bn(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr));
}

Words ToWords(const BIGNUM* b, std::size_t n) {
  std::vector<unsigned char> bytes(n * 8);
  EXPECT_GT(BN_bn2binpad(b, bytes.data(), static_cast<int>(bytes.size())), 0);
  Words w(n, 0);
  for (std::size_t i = 0; i < w.size(); ++i)
    for (int b = 0; b < 8; ++b)
      w[i] |= std::uint64_t{bytes[bytes.size() - 1 - (8 * i + b)]} << (8 * b);
  return w;
}

struct TFused {
  const char* name;
  decltype(&f::MontMul) mul;
  decltype(&f::MontSqr) sqr;
};

std::vector<TFused> FusedBuilds() {
  std::vector<TFused> out{{"plain", f::MontMul, f::MontSqr}};
  if (halvex::CpuHas(halvex::CpuFeature::BMI2))
    out.push_back({"bmi2", f::MontMulBmi2, f::MontSqrBmi2});
  return out;
}

// Moduli near the top and bottom of the length (the top-carry and the
// subtraction cases), and random odd ones; operands 0, 1, M - 1, M - 2 and
// random values below M.
TEST(MpKernels, FusedMontgomeryAgreesWithBignum) {
  std::mt19937_64 rng(0x5eed0601);
  Ctx ctx(BN_CTX_new());
  for (std::size_t n : {std::size_t{8}, std::size_t{16}}) {
    ASSERT_TRUE(f::Serves(n));
    std::vector<Words> moduli;
    Words allOnes(n, ~std::uint64_t{0});
    moduli.push_back(allOnes);  // 2^(64n) - 1
    Words nearTop = allOnes;
    nearTop[0] = ~std::uint64_t{0} - 188;  // 2^(64n) - 189
    moduli.push_back(nearTop);
    Words low(n, 0);
    low[0] = 1;
    low[n - 1] = std::uint64_t{1} << 63;  // 2^(64n - 1) + 1
    moduli.push_back(low);
    for (int i = 0; i < 6; ++i) {
      Words m(n);
      for (auto& w : m) w = rng();
      m[0] |= 1;
      m[n - 1] |= std::uint64_t{1} << 63;
      moduli.push_back(m);
    }
    for (const Words& mw : moduli) {
      Bn m = FromWords(mw);
      // k = -M^-1 mod 2^64; Rinv = 2^(-64n) mod M.
      std::uint64_t inv = mw[0];
      for (int i = 0; i < 6; ++i) inv *= 2 - mw[0] * inv;
      const std::uint64_t kk = 0 - inv;
      Bn r = NewBn(), rinv = NewBn();
      BN_set_bit(r.get(), static_cast<int>(64 * n));
      ASSERT_NE(BN_mod_inverse(rinv.get(), r.get(), m.get(), ctx.get()), nullptr);
      std::vector<Bn> operands;
      for (int v : {0, 1}) {
        operands.push_back(NewBn());
        BN_set_word(operands.back().get(), v);
      }
      for (int v : {1, 2}) {
        operands.push_back(Bn(BN_dup(m.get())));
        BN_sub_word(operands.back().get(), v);
      }
      for (int i = 0; i < 4; ++i) {
        operands.push_back(NewBn());
        BN_rand_range(operands.back().get(), m.get());
      }
      for (const TFused& build : FusedBuilds()) {
        for (std::size_t i = 0; i < operands.size(); ++i) {
          for (std::size_t j = i; j < operands.size(); ++j) {
            Bn want = NewBn();
            BN_mod_mul(want.get(), operands[i].get(), operands[j].get(), m.get(), ctx.get());
            BN_mod_mul(want.get(), want.get(), rinv.get(), m.get(), ctx.get());
            const Words x = ToWords(operands[i].get(), n), y = ToWords(operands[j].get(), n);
            const Words expect = ToWords(want.get(), n);
            Words q(n, 0), out(n), alias = x;
            build.mul(out.data(), x.data(), y.data(), mw.data(), kk, n, q.data());
            ASSERT_EQ(out, expect) << build.name << " mul n=" << n << " " << i << "," << j;
            build.mul(alias.data(), alias.data(), y.data(), mw.data(), kk, n, q.data());
            ASSERT_EQ(alias, expect) << build.name << " mul in place";
            ASSERT_EQ(q, Words(n, 0)) << "reduction digits left behind";
            if (i != j) continue;
            build.sqr(out.data(), x.data(), mw.data(), kk, n, q.data());
            ASSERT_EQ(out, expect) << build.name << " sqr n=" << n << " " << i;
            alias = x;
            build.sqr(alias.data(), alias.data(), mw.data(), kk, n, q.data());
            ASSERT_EQ(alias, expect) << build.name << " sqr in place";
            ASSERT_EQ(q, Words(n, 0));
          }
        }
      }
    }
  }
}

// Every length through the single steps, the round of four and the rounds
// of eight, with all-ones operands (longest carries) and random ones.
TEST(MpKernels, AdxRowAndSquarePassMatchThePlainKernels) {
  if (!halvex::MontKernelAvailable(halvex::TMontKernel::mkWide64Adx))
    GTEST_SKIP() << "no BMI2/ADX on this CPU";
  std::mt19937_64 rng(0x5eed0602);
  for (std::size_t n = 1; n <= 40; ++n) {
    for (bool ones : {true, false}) {
      Words a(n), r(n), w(1);
      for (auto& v : a) v = ones ? ~std::uint64_t{0} : rng();
      for (auto& v : r) v = ones ? ~std::uint64_t{0} : rng();
      w[0] = ones ? ~std::uint64_t{0} : rng();
      Words plain = r, adx = r;
      const std::uint64_t c1 = k::AddMulN(plain.data(), a.data(), n, w[0]);
      const std::uint64_t c2 = k::AddMulAdx(adx.data(), a.data(), n, w[0]);
      ASSERT_EQ(adx, plain) << "row n=" << n;
      ASSERT_EQ(c2, c1) << "row carry n=" << n;
      Words sPlain(2 * n), sAdx(2 * n);
      k::PolicySchoolSqr<k::Wide64>(sPlain.data(), a.data(), n);
      k::PolicySchoolSqr<k::Wide64Adx>(sAdx.data(), a.data(), n);
      ASSERT_EQ(sAdx, sPlain) << "square n=" << n;
      Words product(2 * n);
      k::MulSchool(product.data(), a.data(), n, a.data(), n);
      ASSERT_EQ(sPlain, product) << "square against product n=" << n;
    }
  }
}

// A caller that only wants the row, not its carry: the addition must still
// happen (an inline-assembly row that the optimiser may drop would leave r
// unchanged here).
TEST(MpKernels, AdxRowIsKeptWhenItsCarryIsUnused) {
  if (!halvex::MontKernelAvailable(halvex::TMontKernel::mkWide64Adx))
    GTEST_SKIP() << "no BMI2/ADX on this CPU";
  Words a = {1, 2, 3, 4, 5}, r(5, 10), expected = r;
  k::AddMulN(expected.data(), a.data(), a.size(), std::uint64_t{7});
  (void)k::AddMulAdx(r.data(), a.data(), a.size(), std::uint64_t{7});
  EXPECT_EQ(r, expected);
  EXPECT_EQ(r, (Words{17, 24, 31, 38, 45}));
}

}  // namespace
