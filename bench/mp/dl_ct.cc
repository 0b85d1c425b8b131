// Timing-leak test of DSA and Nyberg-Rueppel signing (dudect,
// bench/common/dudect.h) with a 2048/256 group: the nonce and the private
// key are a fixed pair (class 0) or random ones (class 1). The nonce comes
// from a random source that serves the slot's drawn bytes, so the draw
// itself is timed alike for both classes. The control runs the
// sliding-window exponentiation of the nonce, which must show its leak.
#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <random>
#include <string>
#include <vector>

#include "bench/common/dudect.h"
#include "bench/mp/openssl_keys.h"
#include "bench/mp/slot_nonces.h"
#include "toolkit/mp/dl/dl_schemes.h"
#include "toolkit/mp/int/mp.h"
#include "toolkit/mp/internal/mp_ct.h"

namespace {

using namespace halvex;
using vellmark::dudect::MarkSecret;

EVP_PKEY* FixtureKey() { return bench::ReadFixtureKey("mp/dl/dsa_2048_256.pem"); }

using bench::RandomBytes;
using bench::SlotNonces;
using bench::TBytes;

struct TSlot {
  TBytes Nonce;
  std::vector<std::uint32_t> X;
};

class TSignTarget : public vellmark::dudect::TTarget {
 public:
  TSignTarget(std::string name, TDLScheme scheme) : FName(std::move(name)) {
    EVP_PKEY* key = FixtureKey();
    FKey.Scheme = scheme;
    FKey.Params.P = bench::BNParam(key, OSSL_PKEY_PARAM_FFC_P);
    FKey.Params.Q = bench::BNParam(key, OSSL_PKEY_PARAM_FFC_Q);
    FKey.Params.G = bench::BNParam(key, OSSL_PKEY_PARAM_FFC_G);
    FKey.X = bench::BNParam(key, OSSL_PKEY_PARAM_PRIV_KEY);
    EVP_PKEY_free(key);
    MPRealloc(FKey.X.ref(), FKey.Params.Q->Size);
    FFixedX.resize(FKey.X->Size);
    for (std::uint32_t i = 0; i < FKey.X->Size; ++i) FFixedX[i] = FKey.X->Low(i);
    // The draw for a nonce below Q: 2 bits(Q - 1) bits.
    FFixedNonce.assign(64, 0);
    FFixedNonce[63] = 0x80;
    FFixedNonce[0] = 1;
    FDigest = DigestOf(haSHA256, "timing");
  }

  std::string Name() const override { return FName; }

  void Draw(const std::vector<int>& Classes) override {
    FSlots.resize(Classes.size());
    for (std::size_t s = 0; s < Classes.size(); ++s) {
      if (Classes[s] == 0) {
        FSlots[s] = {FFixedNonce, FFixedX};
        continue;
      }
      FSlots[s].Nonce = RandomBytes(FRng, 64);
      FSlots[s].X.resize(FFixedX.size());
      for (auto& w : FSlots[s].X) w = static_cast<std::uint32_t>(FRng());
      FSlots[s].X.back() &= 0x7FFFFFFFu;  // below Q, whose top bit is set
    }
  }

  void Load(std::size_t Slot) override {
    for (std::uint32_t i = 0; i < FKey.X->Size; ++i) FKey.X->Low(i) = FSlots[Slot].X[i];
    FKey.X->Sign = +1;
    MarkSecret(FKey.X->Limbs(), std::size_t{FKey.X->Size} * 4);
    SlotNonces().Set(&FSlots[Slot].Nonce);
    SetMPRandomSource(&SlotNonces());
  }

  void Run() override {
    std::uint8_t sig[80];
    DLSSASignDigest(FKey, FDigest.data(), haSHA256, sizeof sig, sig, true);
  }

 private:
  std::string FName;
  TDLPrivateKey FKey;
  std::vector<std::uint32_t> FFixedX;
  TBytes FFixedNonce;
  std::vector<TSlot> FSlots;
  std::string FDigest;
  std::mt19937_64 FRng{std::random_device{}()};
};

// The control: G^k mod P by the sliding window, a fixed nonce of few set
// bits against random ones.
class TSlidingWindowControl : public vellmark::dudect::TTarget {
 public:
  TSlidingWindowControl() {
    EVP_PKEY* key = FixtureKey();
    FP = bench::BNParam(key, OSSL_PKEY_PARAM_FFC_P);
    FG = bench::BNParam(key, OSSL_PKEY_PARAM_FFC_G);
    EVP_PKEY_free(key);
    FK.reset(IntToMPInt(0));
    MPRealloc(FK.ref(), 8);
  }
  std::string Name() const override { return "control: sliding-window G^k mod P"; }
  vellmark::dudect::TExpect Expect() const override { return vellmark::dudect::TExpect::kLeaks; }
  void Draw(const std::vector<int>& Classes) override {
    FSlots.resize(Classes.size());
    for (std::size_t s = 0; s < Classes.size(); ++s) {
      FSlots[s].assign(8, 0);
      if (Classes[s] == 1) {
        for (auto& w : FSlots[s]) w = static_cast<std::uint32_t>(FRng());
      } else {
        FSlots[s][0] = 1;
      }
      FSlots[s][7] |= 0x80000000u;
    }
  }
  void Load(std::size_t Slot) override {
    for (std::uint32_t i = 0; i < 8; ++i) FK->Low(i) = FSlots[Slot][i];
    FK->Sign = +1;
    MarkSecret(FK->Limbs(), 32);
  }
  void Run() override { MPMontExpMod(FG, FK, FP, FR.ref()); }

 private:
  MPInt FP, FG, FK, FR;
  std::vector<std::vector<std::uint32_t>> FSlots;
  std::mt19937_64 FRng{std::random_device{}()};
};

}  // namespace

int main(int argc, char** argv) {
  mp_ct::SetDeclassifyHook(&vellmark::dudect::MarkPublic);
  TSignTarget dsa("dsa2048-256-sign (random nonce and key)", dlDSAEMSA1);
  TSignTarget nr("nr2048-256-sign (random nonce and key)", dlNR);
  TSlidingWindowControl control;
  return vellmark::dudect::Main(argc, argv, {&dsa, &nr, &control});
}
