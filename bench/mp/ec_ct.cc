// Timing-leak test of EC signing (dudect, bench/common/dudect.h): ECDSA
// on P-256 (the MULX/ADX path where the CPU has it), P-224 (a generic
// four-word field), P-384 and P-521, ECNR on P-256, and the public key S G
// of a private key on P-256. The nonce and the private key are a fixed
// pair (class 0: the draw of all zero bits, which gives the nonce 1, and
// the key 1) or random ones (class 1); signatures are made in the raw
// form. The nonce comes from a random
// source that serves the slot's drawn bytes, so the draw itself is timed
// alike for both classes. The control multiplies a point other than the
// base point, a path for public scalars, which must show its leak.
#include <random>
#include <string>
#include <vector>

#include "bench/common/dudect.h"
#include "bench/mp/slot_nonces.h"
#include "toolkit/mp/ec/ec_arith.h"
#include "toolkit/mp/ec/ec_named_curves.h"
#include "toolkit/mp/ec/ec_schemes.h"
#include "toolkit/mp/int/mp.h"
#include "toolkit/mp/internal/mp_ct.h"

namespace {

using namespace halvex;
using bench::RandomBytes;
using bench::SlotNonces;
using bench::TBytes;
using vellmark::dudect::MarkSecret;

// The draw of a nonce below N takes 2 bits(N) bits: 131 bytes for P-521.
constexpr std::size_t kDrawBytes = 136;

struct TSlot {
  TBytes Nonce;
  std::vector<std::uint32_t> Key;  // limbs of the private key, low first
};

// Fixed and random nonces and keys for one curve; Load puts the slot's
// key into Key (Size limbs of N, marked secret) and its nonce bytes into
// the source.
class TSecretSlots {
 public:
  explicit TSecretSlots(const TECCurve& Curve) : FLimbs(Curve.N->Size), FTop(Curve.N->Limbs()[0]) {}

  void Draw(const std::vector<int>& Classes) {
    FSlots.resize(Classes.size());
    for (std::size_t s = 0; s < Classes.size(); ++s) {
      TSlot& slot = FSlots[s];
      slot.Key.assign(FLimbs, 0);
      if (Classes[s] == 0) {
        slot.Nonce.assign(kDrawBytes, 0);
        slot.Key[0] = 1;
        continue;
      }
      slot.Nonce = RandomBytes(FRng, kDrawBytes);
      for (auto& w : slot.Key) w = static_cast<std::uint32_t>(FRng());
      slot.Key.back() &= FTop >> 1;  // below N
    }
  }

  void Load(std::size_t Slot, MPInt& Key) {
    if (!Key || Key->Size != FLimbs) {
      Key.reset(IntToMPInt(0));
      MPRealloc(Key.ref(), FLimbs);
    }
    for (std::uint32_t i = 0; i < FLimbs; ++i) Key->Low(i) = FSlots[Slot].Key[i];
    Key->Sign = +1;
    MarkSecret(Key->Limbs(), std::size_t{FLimbs} * 4);
    SlotNonces().Set(&FSlots[Slot].Nonce);
    SetMPRandomSource(&SlotNonces());
  }

 private:
  std::uint32_t FLimbs;
  std::uint32_t FTop;  // N's top limb
  std::vector<TSlot> FSlots;
  std::mt19937_64 FRng{std::random_device{}()};
};

class TSignTarget : public vellmark::dudect::TTarget {
 public:
  TSignTarget(std::string Name, const char* Oid, TECScheme Scheme)
      : FName(std::move(Name)), FSlots((LoadNamedCurve(Oid, FKey.Curve), FKey.Curve)) {
    FKey.Scheme = Scheme;
    FDigest = DigestOf(haSHA256, "timing");
  }
  std::string Name() const override { return FName; }
  void Draw(const std::vector<int>& Classes) override { FSlots.Draw(Classes); }
  void Load(std::size_t Slot) override { FSlots.Load(Slot, FKey.S); }
  // The raw form: its encoding takes the same time for every signature,
  // while DER's length, and so its time, follows the (public) halves.
  void Run() override {
    std::uint8_t sig[160];
    ECSSASignDigest(FKey, FDigest.data(), haSHA256, sizeof sig, sig, false);
  }

 private:
  std::string FName;
  TECPrivateKey FKey;
  TSecretSlots FSlots;
  std::string FDigest;
};

// The public key of a private key: ECScalarMul(S, G).
class TPublicKeyTarget : public vellmark::dudect::TTarget {
 public:
  TPublicKeyTarget() : FSlots((LoadNamedCurve("1.2.840.10045.3.1.7", FCurve), FCurve)) {}
  std::string Name() const override { return "p256 public key S G (random key)"; }
  void Draw(const std::vector<int>& Classes) override { FSlots.Draw(Classes); }
  void Load(std::size_t Slot) override { FSlots.Load(Slot, FS); }
  void Run() override {
    ECScalarMul(FS, FCurve.G, FCurve, FW);
    mp_ct::Declassify(FW.X);
    mp_ct::Declassify(FW.Y);
  }

 private:
  TECCurve FCurve;
  TSecretSlots FSlots;
  MPInt FS;
  TECPoint FW;
};

// The control: k Q for a point Q other than G (the variable-time path),
// the scalar 1 against random ones.
class TPublicPathControl : public vellmark::dudect::TTarget {
 public:
  TPublicPathControl() : FSlots((LoadNamedCurve("1.2.840.10045.3.1.7", FCurve), FCurve)) {
    MPInt two(IntToMPInt(2));
    ECScalarMul(two, FCurve.G, FCurve, FQ);
  }
  std::string Name() const override { return "control: k Q by the public path"; }
  vellmark::dudect::TExpect Expect() const override { return vellmark::dudect::TExpect::kLeaks; }
  void Draw(const std::vector<int>& Classes) override { FSlots.Draw(Classes); }
  void Load(std::size_t Slot) override { FSlots.Load(Slot, FK); }
  void Run() override { ECScalarMul(FK, FQ, FCurve, FR); }

 private:
  TECCurve FCurve;
  TSecretSlots FSlots;
  TECPoint FQ, FR;
  MPInt FK;
};

}  // namespace

int main(int argc, char** argv) {
  mp_ct::SetDeclassifyHook(&vellmark::dudect::MarkPublic);
  TSignTarget p256("ecdsa-p256-sign (random nonce and key)", "1.2.840.10045.3.1.7", ecDSA);
  TSignTarget nr256("ecnr-p256-sign (random nonce and key)", "1.2.840.10045.3.1.7", ecNR);
  TSignTarget p224("ecdsa-p224-sign (random nonce and key)", "1.3.132.0.33", ecDSA);
  TSignTarget p384("ecdsa-p384-sign (random nonce and key)", "1.3.132.0.34", ecDSA);
  TSignTarget p521("ecdsa-p521-sign (random nonce and key)", "1.3.132.0.35", ecDSA);
  TPublicKeyTarget key;
  TPublicPathControl control;
  return vellmark::dudect::Main(argc, argv, {&p256, &nr256, &p224, &p384, &p521, &key, &control});
}
