// The simultaneous two-base exponentiation against OpenSSL: A^E * B^F mod M
// must equal BN_mod_exp(A, E) * BN_mod_exp(B, F) mod M on every kernel,
// for the DSA groups of the fixtures with edge bases and exponents, for
// every pair of window widths, and for short and odd-length moduli.
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/mp/mp_bignum.h"
#include "toolkit/mp/int/internal/mp_test_switches.h"
#include "toolkit/mp/int/mp_arith.h"
#include "toolkit/mp/int/mp_dual_expmod.h"
#include "toolkit/util/exception.h"

namespace halvex {
namespace {

using test::BN;
using test::MPToHex;

struct CtxFree {
  void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};

std::vector<TMontKernel> Kernels() {
  std::vector<TMontKernel> out;
  for (TMontKernel k : {TMontKernel::mkPortable32, TMontKernel::mkWide64, TMontKernel::mkWide64Adx})
    if (MontKernelAvailable(k)) out.push_back(k);
  return out;
}

// Lower-case hex of (A^E mod M) (B^F mod M) mod M, bases reduced the
// mathematical way first; a none operand counts as zero.
std::string Expected(PMPInteger A, PMPInteger E, PMPInteger B, PMPInteger F, PMPInteger M) {
  std::unique_ptr<BN_CTX, CtxFree> ctx(BN_CTX_new());
  auto bn = [](PMPInteger x) { return x != nullptr ? test::ToBN(x) : BN(BN_new()); };
  BN a = bn(A), e = bn(E), b = bn(B), f = bn(F), m = bn(M);
  BN ra(BN_new()), rb(BN_new()), r(BN_new());
  BN_nnmod(a.get(), a.get(), m.get(), ctx.get());
  BN_nnmod(b.get(), b.get(), m.get(), ctx.get());
  BN_mod_exp(ra.get(), a.get(), e.get(), m.get(), ctx.get());
  BN_mod_exp(rb.get(), b.get(), f.get(), m.get(), ctx.get());
  BN_mod_mul(r.get(), ra.get(), rb.get(), m.get(), ctx.get());
  char* hex = BN_bn2hex(r.get());
  std::string out(hex);
  OPENSSL_free(hex);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const auto first = out.find_first_not_of('0');
  return first == std::string::npos ? "0" : out.substr(first);
}

// Every kernel gives the oracle's value as a positive integer (Sign 0 for
// zero) in a block of the modulus' size.
void CheckEveryKernel(PMPInteger A, PMPInteger E, PMPInteger B, PMPInteger F, PMPInteger M,
                      unsigned WidthE, unsigned WidthF, const std::string& label) {
  const std::string want = Expected(A, E, B, F, M);
  for (TMontKernel k : Kernels()) {
    MPInt r;
    MPDualExpModWith(A, E, B, F, M, r.ref(), k, WidthE, WidthF);
    ASSERT_EQ(MPToHex(r), want) << label << ", kernel " << static_cast<int>(k);
    ASSERT_EQ(r->Sign, want == "0" ? 0 : 1) << label;
    ASSERT_EQ(r->Size, M->Size) << label;
  }
}

// A seeded number of exactly Bits bits (zero for 0 bits).
MPInt RandomBits(std::mt19937_64& rng, std::uint32_t Bits) {
  if (Bits == 0) return MPInt(IntToMPInt(0));
  std::string hex;
  for (std::uint32_t i = 0; i < (Bits + 3) / 4; ++i) hex += "0123456789abcdef"[rng() % 16];
  MPInt x = test::MPFromHex(hex);
  MPShr(x.ref(), static_cast<std::uint32_t>(4 * hex.size()) - Bits);
  MPInt top(IntToMPInt(1));
  MPShl(top.ref(), Bits - 1);
  if (!MPBit(x, Bits - 1)) MPAdd(x.ref(), top);
  return x;
}

MPInt Copy(PMPInteger X) { return MPInt(MPCopy(X)); }

MPInt Negated(PMPInteger X) {
  MPInt out(MPCopy(X));
  out->Sign = -out->Sign;
  return out;
}

MPInt Plus(PMPInteger X, std::int32_t n) {
  MPInt out, w(IntToMPInt(n));
  MPAdd2(X, w, out.ref());
  return out;
}

struct TGroup {
  MPInt P, Q, G, Y;
};

TGroup LoadGroup(const std::string& file) {
  const std::string pem = test::ReadFile(test::FixturePath(std::string("mp/dl/") + file));
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  EXPECT_NE(key, nullptr) << file;
  auto param = [&](const char* name) {
    BIGNUM* b = nullptr;
    EXPECT_EQ(EVP_PKEY_get_bn_param(key, name, &b), 1) << name;
    MPInt out = test::FromBN(b);
    BN_free(b);
    return out;
  };
  TGroup g{param(OSSL_PKEY_PARAM_FFC_P), param(OSSL_PKEY_PARAM_FFC_Q), param(OSSL_PKEY_PARAM_FFC_G),
           param(OSSL_PKEY_PARAM_PUB_KEY)};
  EVP_PKEY_free(key);
  return g;
}

class DualExpGroups : public ::testing::TestWithParam<const char*> {};

// The verification shape (G and Y to exponents below Q) and its edges:
// bases 0, 1, P - 1, P, above P, negative and none; exponents 0, 1, Q - 1,
// Q, none, and exponents of very different lengths.
TEST_P(DualExpGroups, EdgeBasesAndExponentsMatchOpenSSL) {
  const TGroup g = LoadGroup(GetParam());
  std::mt19937_64 rng(MPMSB(g.P) * 31 + MPMSB(g.Q));
  const std::uint32_t qbits = MPMSB(g.Q);
  MPInt zero(IntToMPInt(0)), one(IntToMPInt(1));
  MPInt pm1 = Plus(g.P, -1), qm1 = Plus(g.Q, -1);
  MPInt above;
  MPAdd2(g.P, g.G, above.ref());
  const MPInt none;
  struct TBases {
    const char* name;
    PMPInteger a, b;
  };
  MPInt negY = Negated(g.Y), u1 = RandomBits(rng, qbits), u2 = RandomBits(rng, qbits - 3);
  MPInt shortE = RandomBits(rng, 17), longE = RandomBits(rng, MPMSB(g.P) + 5);
  const TBases bases[] = {
      {"G, Y", g.G, g.Y},           {"0, Y", zero, g.Y},    {"G, 0", g.G, zero},
      {"1, P - 1", one, pm1},       {"P - 1, P", pm1, g.P}, {"P + G, -Y", above, negY},
      {"none, Y", none.get(), g.Y}, {"Y, Y", g.Y, g.Y},
  };
  struct TExponents {
    const char* name;
    PMPInteger e, f;
  };
  const TExponents exponents[] = {
      {"u1, u2", u1, u2},           {"0, 0", zero, zero},
      {"0, u2", zero, u2},          {"u1, 0", u1, zero},
      {"1, 1", one, one},           {"1, Q - 1", one, qm1},
      {"Q, Q", g.Q, g.Q},           {"Q - 1, 17 bits", qm1, shortE},
      {"none, u1", none.get(), u1}, {"17 bits, beyond P", shortE, longE},
  };
  for (const TBases& b : bases)
    for (const TExponents& e : exponents)
      CheckEveryKernel(b.a, e.e, b.b, e.f, g.P, 0, 0,
                       std::string(GetParam()) + " bases " + b.name + " exponents " + e.name);
  // The group itself: G and Y have order Q, so G^Q Y^Q = 1.
  MPInt r;
  MPDualExpMod(g.G, g.Q, g.Y, g.Q, g.P, r.ref());
  EXPECT_EQ(MPToHex(r), "1");
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DualExpGroups,
                         ::testing::Values("dsa_1024_160.pem", "dsa_2048_224.pem",
                                           "dsa_2048_256.pem", "dsa_3072_256.pem"));

// Every pair of window widths, on a modulus with an odd number of 32-bit
// limbs (a half-filled top word on the wide kernels) and one at the
// portable kernel's 17-limb special case.
TEST(DualExpMod, EveryWindowWidthPair) {
  std::mt19937_64 rng(0x5eed);
  for (std::uint32_t bits : {95u, 544u}) {
    MPInt m = RandomBits(rng, bits);
    if (!MPBit(m, 0)) MPAddWord(m.ref(), 1);
    MPInt a = RandomBits(rng, bits - 1), b = RandomBits(rng, bits + 7);
    MPInt e = RandomBits(rng, 200), f = RandomBits(rng, 61);
    for (unsigned we = 1; we <= 8; ++we)
      for (unsigned wf = 1; wf <= 8; ++wf)
        CheckEveryKernel(a, e, b, f, m, we, wf,
                         std::to_string(bits) + " bits, widths " + std::to_string(we) + "/" +
                             std::to_string(wf));
  }
}

// Moduli from 1 up, including lengths that are not kernel-friendly, with
// bases and exponents of random lengths.
TEST(DualExpMod, ShortAndOddLengthModuli) {
  std::mt19937_64 rng(0xd0a1);
  std::vector<MPInt> moduli;
  for (std::int32_t v : {1, 3, 5, 65537}) moduli.emplace_back(IntToMPInt(v));
  moduli.push_back(test::MPFromHex("ffffffff"));
  moduli.push_back(test::MPFromHex("100000001"));
  moduli.push_back(test::MPFromHex("ffffffffffffffffffffffffffffffff"));
  for (std::uint32_t limbs : {2u, 3u, 5u, 8u, 16u, 17u, 24u, 31u, 33u, 48u, 64u, 65u, 96u}) {
    MPInt m = RandomBits(rng, 32 * limbs - static_cast<std::uint32_t>(rng() % 31));
    if (!MPBit(m, 0)) MPAddWord(m.ref(), 1);
    moduli.push_back(std::move(m));
  }
  for (const MPInt& m : moduli) {
    const std::uint32_t mbits = MPMSB(m);
    for (int round = 0; round < 3; ++round) {
      MPInt a = RandomBits(rng, static_cast<std::uint32_t>(rng() % (mbits + 40)));
      MPInt b = RandomBits(rng, static_cast<std::uint32_t>(rng() % (mbits + 40)));
      if (round == 1) a->Sign = -a->Sign;
      MPInt e = RandomBits(rng, static_cast<std::uint32_t>(rng() % 300));
      MPInt f = RandomBits(rng, static_cast<std::uint32_t>(rng() % 40));
      CheckEveryKernel(a, e, b, f, m, 0, 0,
                       "modulus " + MPToHex(m) + ", round " + std::to_string(round));
    }
  }
}

// The result may replace one of the operands.
TEST(DualExpMod, ResultMayReplaceAnOperand) {
  std::mt19937_64 rng(7);
  MPInt m = RandomBits(rng, 1023);
  if (!MPBit(m, 0)) MPAddWord(m.ref(), 1);
  MPInt a = RandomBits(rng, 1000), e = RandomBits(rng, 160), b = RandomBits(rng, 900),
        f = RandomBits(rng, 150);
  const std::string want = Expected(a, e, b, f, m);
  MPInt a2 = Copy(a), f2 = Copy(f);
  MPDualExpMod(a2, e, b, f, m, a2.ref());
  EXPECT_EQ(MPToHex(a2), want);
  MPDualExpMod(a, e, b, f2, m, f2.ref());
  EXPECT_EQ(MPToHex(f2), want);
}

TEST(DualExpMod, PreconditionsRaise) {
  MPInt three(IntToMPInt(3)), even(IntToMPInt(10)), zero(IntToMPInt(0)), negative(IntToMPInt(-7)),
      seven(IntToMPInt(7)), r;
  EXPECT_THROW(MPDualExpMod(three, three, three, three, even, r.ref()), Exception);
  EXPECT_THROW(MPDualExpMod(three, three, three, three, zero, r.ref()), Exception);
  EXPECT_THROW(MPDualExpMod(three, three, three, three, negative, r.ref()), Exception);
  EXPECT_THROW(MPDualExpMod(three, negative, three, three, seven, r.ref()), Exception);
  EXPECT_THROW(MPDualExpMod(three, three, three, negative, seven, r.ref()), Exception);
  EXPECT_THROW(
      MPDualExpModWith(three, three, three, three, seven, r.ref(), MontDefaultKernel(), 9, 0),
      Exception);
}

}  // namespace
}  // namespace halvex
