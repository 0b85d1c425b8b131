// Interleaved sliding-window exponentiation of two bases over Montgomery
// products on the integer library's limb kernels.
#include "toolkit/mp/int/mp_dual_expmod.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "toolkit/mp/int/internal/mp_kernel_policies.h"
#include "toolkit/mp/int/internal/mp_montgomery.h"
#include "toolkit/mp/int/internal/mp_test_switches.h"
#include "toolkit/mp/int/mp_arith.h"
#include "toolkit/mp/int/mp_expmod.h"
#include "toolkit/mp/int/x86/mp_mont_fused.h"
#include "toolkit/mp/internal/mp_magnitude.h"
#include "toolkit/util/exception.h"

namespace halvex {

namespace {

namespace k = mp_kernels;
using mp_internal::kUnit;
using mp_internal::Significant;
using mp_internal::TWipedWords;

// An exponent recoded for a left-to-right sliding window of Width bits:
// Digit(i) is the odd window value whose lowest bit is bit i, or 0 where
// no window ends. A window starts at each set bit not yet covered, spans
// at most Width bits and is shortened to end on a set bit.
class TWindowDigits {
 public:
  TWindowDigits(PMPInteger Exponent, unsigned Width) : FBits(MPMSB(Exponent)), FDigits(FBits) {
    std::int64_t i = static_cast<std::int64_t>(FBits) - 1;
    while (i >= 0) {
      if (!MPBit(Exponent, static_cast<std::uint32_t>(i))) {
        --i;
        continue;
      }
      std::int64_t low = std::max<std::int64_t>(i - Width + 1, 0);
      while (!MPBit(Exponent, static_cast<std::uint32_t>(low))) ++low;
      std::uint32_t value = 0;
      for (std::int64_t b = i; b >= low; --b)
        value = 2 * value + (MPBit(Exponent, static_cast<std::uint32_t>(b)) ? 1 : 0);
      FDigits[static_cast<std::size_t>(low)] = static_cast<std::uint8_t>(value);
      FLargest = std::max(FLargest, value);
      i = low - 1;
    }
  }

  std::uint32_t Bits() const noexcept { return FBits; }
  // Digit(i) for i < Bits().
  std::uint32_t Digit(std::uint32_t i) noexcept { return FDigits[i]; }
  // Table entries the digits reach: the odd powers 1, 3, ..., Largest.
  std::size_t Entries() const noexcept { return (FLargest + 1) / 2; }

 private:
  std::uint32_t FBits;
  TWipedWords<std::uint8_t> FDigits;
  std::uint32_t FLargest = 0;
};

// Montgomery arithmetic modulo an odd M of n limbs of the policy's word,
// on working arrays of L >= n limbs (the portable kernel prefers certain
// lengths). Values are kept below M; R = 2^(bits(W) n).
template <class P>
class TMontArith {
 public:
  using W = typename P::W;

  TMontArith(PMPInteger Modulus, std::size_t n, std::size_t L)
      : FN(n),
        FL(L),
        FM(L),
        FR1(L),
        FR2(L),
        FProd(2 * L + 1),
        FScratch(k::Karatsuba<P>::ScratchWords(L) + 1) {
    mp_internal::LoadWords(FM.data(), FL, Modulus);
    // k = -M^-1 mod 2^bits(W), from the 32-bit inverse (one Newton step
    // lifts it to 64 bits).
    const std::uint32_t k32 = MPWordInverse(static_cast<std::uint32_t>(FM[0]));
    if constexpr (sizeof(W) == 4) {
      FK = k32;
    } else {
      std::uint64_t inv = static_cast<std::uint32_t>(0u - k32);  // M^-1 mod 2^32
      inv *= 2 - FM[0] * inv;                                    // M^-1 mod 2^64
      FK = 0 - inv;
    }
    MPInt r(IntToMPInt(1)), r2;
    MPShl(r, static_cast<std::uint32_t>(k::kBits<W> * FN));
    MPMod(r, Modulus);
    MPMulMod2(r, r, Modulus, r2.ref());
    mp_internal::LoadWords(FR1.data(), FL, r);
    mp_internal::LoadWords(FR2.data(), FL, r2);
  }

  std::size_t Length() const noexcept { return FL; }

  // out = x y / R mod M; out may alias x or y.
  void Mul(W* out, const W* x, const W* y) noexcept {
    W* prod = FProd.data();
    if constexpr (sizeof(W) == 8) {
      // 512- and 1024-bit moduli: the column-wise fused product (the wide
      // kernels work on exactly n limbs, L == n).
      if (mp_fused::Serves(FN)) {
        constexpr bool bmi2 = std::is_same_v<P, k::Wide64Adx>;
        if (x == y)
          (bmi2 ? mp_fused::MontSqrBmi2 : mp_fused::MontSqr)(out, x, FM.data(), FK, FN, prod);
        else
          (bmi2 ? mp_fused::MontMulBmi2 : mp_fused::MontMul)(out, x, y, FM.data(), FK, FN, prod);
        return;
      }
    }
    if (x == y)
      k::Karatsuba<P>::Sqr(prod, x, FL, FScratch.data());
    else
      k::Karatsuba<P>::Mul(prod, x, y, FL, FScratch.data());
    prod[2 * FL] = 0;
    // Word-by-word reduction: each step clears one low word by adding a
    // multiple of M; hi carries the overflow above word i + n.
    W hi = 0;
    for (std::size_t i = 0; i < FN; ++i) {
      const W m = prod[i] * FK;
      const W c = P::AddMul(prod + i, FM.data(), FN, m);
      const W s = prod[i + FN] + c;
      W carry = s < c;
      const W s2 = s + hi;
      carry += s2 < hi;
      prod[i + FN] = s2;
      hi = carry;
    }
    const W* t = prod + FN;
    if (hi != 0 || k::CmpN(t, FM.data(), FN) >= 0)
      k::SubN(out, t, FM.data(), FN);
    else
      std::copy(t, t + FN, out);
    std::fill(out + FN, out + FL, W{0});
  }

  // out = x R mod M for x < M.
  void ToMontgomery(W* out, const W* x) noexcept { Mul(out, x, FR2.data()); }
  // out = x / R mod M.
  void FromMontgomery(W* out, const W* x) noexcept {
    TWipedWords<W> one(FL);
    one[0] = 1;
    Mul(out, x, one.data());
  }
  // out = R mod M (one in Montgomery form).
  void One(W* out) noexcept { std::copy(FR1.data(), FR1.data() + FL, out); }

 private:
  std::size_t FN, FL;
  W FK = 0;
  TWipedWords<W> FM, FR1, FR2, FProd, FScratch;
};

// The odd powers X, X^3, ..., X^(2 Entries - 1) in Montgomery form.
template <class P>
class TOddPowers {
 public:
  using W = typename P::W;

  TOddPowers(TMontArith<P>& Arith, PMPInteger X, std::size_t Entries)
      : FL(Arith.Length()), FTable(std::max<std::size_t>(Entries, 1) * FL) {
    if (Entries == 0) return;
    TWipedWords<W> x(FL), square(FL);
    mp_internal::LoadWords(x.data(), FL, X);
    Arith.ToMontgomery(Entry(0), x.data());
    if (Entries > 1) Arith.Mul(square.data(), Entry(0), Entry(0));
    for (std::size_t j = 1; j < Entries; ++j) Arith.Mul(Entry(j), Entry(j - 1), square.data());
  }

  // The entry for the odd digit d: X^d.
  const W* ForDigit(std::uint32_t d) noexcept { return Entry((d - 1) / 2); }

 private:
  W* Entry(std::size_t j) noexcept { return FTable.data() + j * FL; }

  std::size_t FL;
  TWipedWords<W> FTable;
};

template <class P>
void DualExp(PMPInteger A, PMPInteger E, PMPInteger B, PMPInteger F, PMPInteger Modulus,
             PMPInteger& R, unsigned WidthE, unsigned WidthF, std::size_t n, std::size_t L) {
  using W = typename P::W;
  TMontArith<P> arith(Modulus, n, L);
  TWindowDigits de(E, WidthE), df(F, WidthF);
  TOddPowers<P> ta(arith, A, de.Entries()), tb(arith, B, df.Entries());
  TWipedWords<W> acc(L);
  bool started = false;
  // One step: multiply by the table entry of a digit, or start from it.
  auto take = [&](const W* entry) {
    if (started) {
      arith.Mul(acc.data(), acc.data(), entry);
    } else {
      std::copy(entry, entry + L, acc.data());
      started = true;
    }
  };
  for (std::uint32_t i = std::max(de.Bits(), df.Bits()); i-- > 0;) {
    if (started) arith.Mul(acc.data(), acc.data(), acc.data());
    if (i < de.Bits() && de.Digit(i) != 0) take(ta.ForDigit(de.Digit(i)));
    if (i < df.Bits() && df.Digit(i) != 0) take(tb.ForDigit(df.Digit(i)));
  }
  if (!started) arith.One(acc.data());
  arith.FromMontgomery(acc.data(), acc.data());
  const std::uint32_t n32 = Significant(Modulus);
  TWipedWords<std::uint32_t> out(n32);
  mp_internal::UnpackWords(out.data(), n32, acc.data());
  mp_internal::StoreMagnitude(R, out.data(), n32, +1, Modulus->Size);
}

// X reduced into [0, M) when it is none, negative or not below M.
PMPInteger Reduced(PMPInteger X, PMPInteger Modulus, MPInt& Holder) {
  if (X != nullptr && X->Sign >= 0 && MPCompareAbs(X, Modulus) < 0) return X;
  MPInt zero;
  if (X == nullptr) zero.reset(IntToMPInt(0));
  MPMod2(X != nullptr ? X : zero.get(), Modulus, Holder.ref());
  return Holder;
}

bool NonNegative(PMPInteger X) { return X == nullptr || X->Sign >= 0 || MPIsZero(X); }

}  // namespace

void MPDualExpModWith(PMPInteger A, PMPInteger E, PMPInteger B, PMPInteger F, PMPInteger Modulus,
                      PMPInteger& R, TMontKernel Kernel, unsigned WidthE, unsigned WidthF) {
  const std::uint32_t n32 = Significant(Modulus);
  HALVEX_ASSERT(kUnit, n32 > 0 && Modulus->Sign > 0 && (Modulus->Low(0) & 1) == 1,
                "Assertion failure");
  HALVEX_ASSERT(kUnit, NonNegative(E) && NonNegative(F), "Assertion failure");
  HALVEX_ASSERT(kUnit, WidthE <= 8 && WidthF <= 8, "Assertion failure");
  HALVEX_ASSERT(kUnit, MontKernelAvailable(Kernel), "Assertion failure");
  const unsigned we = WidthE != 0 ? WidthE : MPExpWindowWidth(MPMSB(E));
  const unsigned wf = WidthF != 0 ? WidthF : MPExpWindowWidth(MPMSB(F));
  MPInt ha, hb;
  const PMPInteger a = Reduced(A, Modulus, ha);
  const PMPInteger b = Reduced(B, Modulus, hb);
  const std::size_t wide = (n32 + 1) / 2;
  switch (Kernel) {
    case TMontKernel::mkPortable32:
      DualExp<k::Portable32>(a, E, b, F, Modulus, R, we, wf, n32, MontWorkingLength(n32));
      return;
    case TMontKernel::mkWide64:
      DualExp<k::Wide64>(a, E, b, F, Modulus, R, we, wf, wide, wide);
      return;
    case TMontKernel::mkWide64Adx:
      DualExp<k::Wide64Adx>(a, E, b, F, Modulus, R, we, wf, wide, wide);
      return;
  }
}

void MPDualExpMod(PMPInteger A, PMPInteger E, PMPInteger B, PMPInteger F, PMPInteger Modulus,
                  PMPInteger& R) {
  MPDualExpModWith(A, E, B, F, Modulus, R, MontDefaultKernel(), 0, 0);
}

}  // namespace halvex
