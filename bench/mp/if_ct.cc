// Timing-leak test of the RSA and Rabin-Williams private operations
// (dudect, bench/common/dudect.h): PKCS #1 v1.5 signing with a 2048-bit CRT
// key whose primes, CRT exponents and coefficient are a fixed key (class
// 0) or random values of the same sizes (class 1); the same with the
// primes kept and the exponents random, for RSA and RW; the plain
// modulus-and-exponent form with a random private exponent. The control
// runs the sliding-window exponentiation, which must show its leak.
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/common/dudect.h"
#include "toolkit/mp/if/if.h"
#include "toolkit/mp/int/mp.h"
#include "toolkit/mp/internal/mp_ct.h"

namespace {

using namespace halvex;
using vellmark::dudect::MarkSecret;

std::map<std::string, std::string> FixtureKey(const std::string& name) {
  std::ifstream in(std::string(VELLMARK_SOURCE_DIR) + "/tests/fixtures/mp/if/" + name);
  std::map<std::string, std::string> fields;
  std::string field, value;
  while (in >> field >> value) fields[field] = value;
  return fields;
}

MPInt HexInt(const std::string& hex, std::uint32_t limbs) {
  MPInt x;
  BaseToMPInt(x.ref(), 16, "0123456789ABCDEF", hex);
  MPRealloc(x.ref(), limbs);
  return x;
}

// The limbs of one integer per slot, least significant first.
using TLimbs = std::vector<std::uint32_t>;

void CopyLimbs(PMPInteger x, TLimbs& out) {
  out.assign(x->Size, 0);
  for (std::uint32_t i = 0; i < x->Size; ++i) out[i] = x->Low(i);
}

void PutLimbs(const TLimbs& in, PMPInteger x) {
  for (std::uint32_t i = 0; i < x->Size; ++i) x->Low(i) = in[i];
  x->Sign = +1;
  MarkSecret(x->Limbs(), std::size_t{x->Size} * 4);
}

// A random value of `limbs` limbs: below 2^(32 limbs - 1), or odd with the
// top two bits set (a stand-in prime of the same length, like a key's).
TLimbs RandomLimbs(std::mt19937_64& rng, std::size_t limbs, bool oddFullLength) {
  TLimbs v(limbs);
  for (auto& w : v) w = static_cast<std::uint32_t>(rng());
  if (oddFullLength) {
    v.back() |= 0xC0000000u;
    v[0] |= 1;
  } else {
    v.back() &= 0x7FFFFFFFu;
  }
  return v;
}

// Signs one digest with a key whose chosen fields are the slot's secret.
class TSignTarget : public vellmark::dudect::TTarget {
 public:
  enum class TVary { kWholeKey, kExponents };

  TSignTarget(std::string name, TIFScheme scheme, TIFKeyRepresentation form, TVary vary)
      : FName(std::move(name)), FVary(vary) {
    const auto c = FixtureKey("rsa2048.txt");
    FKey.Scheme = scheme;
    FKey.Representation = form;
    if (form == krCRT) {
      FKey.P = HexInt(c.at("p"), 32);
      FKey.Q = HexInt(c.at("q"), 32);
      FKey.DP = HexInt(c.at("dp"), 32);
      FKey.DQ = HexInt(c.at("dq"), 32);
      FKey.QInv = HexInt(c.at("qinv"), 32);
      FSecrets = {FKey.P.get(), FKey.Q.get(), FKey.DP.get(), FKey.DQ.get(), FKey.QInv.get()};
      if (vary == TVary::kExponents) FFixedFields = 2;  // P and Q stay
    } else {
      FKey.N = HexInt(c.at("n"), 64);
      FKey.D = HexInt(c.at("d"), 64);
      FSecrets = {FKey.D.get()};
    }
    FFixed.resize(FSecrets.size());
    for (std::size_t i = 0; i < FSecrets.size(); ++i) CopyLimbs(FSecrets[i], FFixed[i]);
    FDigest = DigestOf(haSHA256, "timing");
    FEncoding = scheme == ifRSA1 ? ieEMSA3 : ieEMSA2;
    FHash = scheme == ifRSA1 ? haSHA256 : haSHA1;
    if (scheme != ifRSA1) FDigest = DigestOf(haSHA1, "timing");
  }

  std::string Name() const override { return FName; }

  void Draw(const std::vector<int>& Classes) override {
    FSlots.resize(Classes.size());
    for (std::size_t s = 0; s < Classes.size(); ++s) {
      FSlots[s].resize(FSecrets.size());
      for (std::size_t i = 0; i < FSecrets.size(); ++i) {
        const bool random = Classes[s] == 1 && i >= FFixedFields;
        const bool prime = FKey.Representation == krCRT && i < 2;
        FSlots[s][i] = random ? RandomLimbs(FRng, FSecrets[i]->Size, prime) : FFixed[i];
      }
    }
  }

  void Load(std::size_t Slot) override {
    for (std::size_t i = 0; i < FSecrets.size(); ++i) PutLimbs(FSlots[Slot][i], FSecrets[i]);
  }

  void Run() override {
    std::uint8_t sig[512];
    IFSSASignDigest(FKey, FDigest.data(), FDigest.size(), false, sizeof sig, sig, FEncoding, FHash,
                    FHash);
  }

 private:
  std::string FName;
  TVary FVary;
  TIFPrivateKey FKey;
  std::vector<PMPInteger> FSecrets;
  std::size_t FFixedFields = 0;
  std::vector<TLimbs> FFixed;
  std::vector<std::vector<TLimbs>> FSlots;
  std::string FDigest;
  TIFEncoding FEncoding;
  THashAlgorithm FHash;
  std::mt19937_64 FRng{std::random_device{}()};
};

// The control: the sliding-window Montgomery exponentiation, a fixed
// exponent of few set bits against random ones.
class TSlidingWindowControl : public vellmark::dudect::TTarget {
 public:
  TSlidingWindowControl() {
    const auto c = FixtureKey("rsa2048.txt");
    FModulus = HexInt(c.at("p"), 32);
    FBase = HexInt(c.at("q"), 32);
    FExponent.reset(IntToMPInt(0));
    MPRealloc(FExponent.ref(), 32);
  }
  std::string Name() const override { return "control: sliding-window MPMontExpMod"; }
  vellmark::dudect::TExpect Expect() const override { return vellmark::dudect::TExpect::kLeaks; }
  void Draw(const std::vector<int>& Classes) override {
    FSlots.resize(Classes.size());
    for (std::size_t s = 0; s < Classes.size(); ++s) {
      if (Classes[s] == 1) {
        FSlots[s] = RandomLimbs(FRng, 32, true);
      } else {
        FSlots[s].assign(32, 0);
        FSlots[s][31] = 0x80000000u;
        FSlots[s][0] = 1;
      }
    }
  }
  void Load(std::size_t Slot) override { PutLimbs(FSlots[Slot], FExponent); }
  void Run() override { MPMontExpMod(FBase, FExponent, FModulus, FResult.ref()); }

 private:
  MPInt FModulus, FBase, FExponent, FResult;
  std::vector<TLimbs> FSlots;
  std::mt19937_64 FRng{std::random_device{}()};
};

}  // namespace

int main(int argc, char** argv) {
  mp_ct::SetDeclassifyHook(&vellmark::dudect::MarkPublic);
  using TVary = TSignTarget::TVary;
  TSignTarget crt("rsa2048-crt-sign (random keys)", ifRSA1, krCRT, TVary::kWholeKey);
  TSignTarget exps("rsa2048-crt-sign (random exponents)", ifRSA1, krCRT, TVary::kExponents);
  TSignTarget rw("rw2048-crt-sign (random exponents)", ifRW, krCRT, TVary::kExponents);
  TSignTarget plain("rsa2048-modexp-sign (random exponent)", ifRSA1, krModExp, TVary::kWholeKey);
  TSlidingWindowControl control;
  return vellmark::dudect::Main(argc, argv, {&crt, &exps, &rw, &plain, &control});
}
