// The division-based exponentiation engine and the window-width rule.
#include "toolkit/mp/int/mp_expmod.h"

#include "toolkit/mp/int/internal/mp_kernel_policies.h"
#include "toolkit/mp/int/internal/mp_limb_divisor.h"
#include "toolkit/mp/int/internal/mp_montgomery.h"
#include "toolkit/mp/int/internal/mp_test_switches.h"
#include "toolkit/mp/int/internal/mp_window.h"
#include "toolkit/mp/int/mp_arith.h"
#include "toolkit/mp/internal/mp_magnitude.h"
#include "toolkit/util/exception.h"

namespace halvex {

using mp_internal::kUnit;
using mp_internal::LoadMagnitude;
using mp_internal::Significant;
using mp_internal::StoreMagnitude;
using mp_internal::TLimbs;

// A wider window saves multiplications but doubles the table of 2^(Width - 1) odd powers, so only
// long exponents earn one: 2048 bits give 7 and 64 entries. The result is never 0, which the
// callers use to mean "choose a width", and never above the 8 they accept.
unsigned MPExpWindowWidth(std::uint32_t Bits) noexcept {
  if (Bits <= 18) return 1;
  if (Bits <= 48) return 3;
  if (Bits <= 160) return 4;
  if (Bits <= 480) return 5;
  if (Bits <= 1344) return 6;
  if (Bits <= 3584) return 7;
  return 8;
}

// When the loop ends r0 is the gcd and t0 * a = r0 (mod 2^32). For a = 3 the quotients are
// 1431655765 and 3, t0 ends at -1431655765, and the result is 0x55555555; 3 times that is 2^32 -
// 1, which is -1.
std::uint32_t MPWordInverse(std::uint32_t a) {
  // Extended Euclid on 2^32 and a: t1 * a = r1 (mod 2^32) throughout.
  std::int64_t r0 = std::int64_t{1} << 32, r1 = a;
  std::int64_t t0 = 0, t1 = 1;
  while (r1 != 0) {
    const std::int64_t q = r0 / r1;
    const std::int64_t r2 = r0 - q * r1;
    r0 = r1;
    r1 = r2;
    const std::int64_t t2 = t0 - q * t1;
    t0 = t1;
    t1 = t2;
  }
  // An even a leaves a gcd of at least 2, and a = 0 leaves 2^32, so both stop here.
  HALVEX_ASSERT(kUnit, r0 == 1, "Assertion failure");
  // t0 may be negative; the unsigned casts take it modulo 2^32 before the negation.
  return 0u - static_cast<std::uint32_t>(static_cast<std::uint64_t>(t0));
}

namespace {

// The division-based engine on limbs of the policy's word type: products
// by the policy's kernels, every product reduced by algorithm D with the
// modulus normalised once.
template <class P>
void DivisionExp(PMPInteger Base, PMPInteger Exponent, PMPInteger Modulus, PMPInteger& R,
                 unsigned Width) {
  using W = typename P::W;
  namespace k = mp_kernels;
  const std::uint32_t n32 = Significant(Modulus);
  // Rounds up to whole words: 3 limbs fill 2 words of 64 bits.
  const std::size_t n = (n32 + sizeof(W) / 4 - 1) / (sizeof(W) / 4);
  const std::size_t entries = std::size_t{1} << (Width - 1);
  mp_internal::TWipedWords<W> m(n), acc(n), s(n), prod(2 * n), table(entries * n),
      scratch(k::Karatsuba<P>::ScratchWords(n) + 1);
  mp_internal::LoadWords(m.data(), n, Modulus);
  mp_internal::LoadWords(acc.data(), n, Base);  // Base is already reduced
  mp_divide::TKnuthDivisor<W> divisor;
  // A one-word modulus never touches the divisor; reduce takes a plain remainder of the two-word
  // product instead.
  if (n >= 2) divisor.Prepare(m.data(), n);
  auto reduce = [&](W* out) {
    if (n >= 2) {
      divisor.DivRem(prod.data(), 2 * n, nullptr, out);
      return;
    }
    using D = k::DW<W>;
    const D v = (D(prod[1]) << k::kBits<W>) | prod[0];
    out[0] = static_cast<W>(v % m[0]);
  };
  // The product is built in prod and only then reduced into out, so out may alias x or y. Equal
  // pointers, not equal values, select the squaring kernel.
  auto mulInto = [&](W* out, const W* x, const W* y) {
    if (x == y)
      k::Karatsuba<P>::Sqr(prod.data(), x, n, scratch.data());
    else
      k::Karatsuba<P>::Mul(prod.data(), x, y, n, scratch.data());
    reduce(out);
  };
  auto entry = [&](std::size_t j) { return table.data() + j * n; };
  for (std::size_t i = 0; i < n; ++i) entry(0)[i] = acc[i];
  if (entries > 1) {
    mulInto(s.data(), acc.data(), acc.data());
    // Entry j holds Base^(2j + 1), each one the previous entry times the square in s.
    for (std::size_t j = 1; j < entries; ++j) mulInto(entry(j), entry(j - 1), s.data());
  }
  // R = 1 (mod M).
  for (std::size_t i = 0; i < n; ++i) acc[i] = 0;
  // Modulo 1 the only residue is 0, so a zero exponent must not yield 1 there.
  acc[0] = (n32 == 1 && Modulus->Low(0) == 1) ? 0 : 1;
  mp_window::Scan(
      Exponent, Width, [&] { mulInto(acc.data(), acc.data(), acc.data()); },
      [&](std::uint32_t j) { mulInto(acc.data(), acc.data(), entry(j)); });
  // Sized by the modulus's 32-bit limbs, not by n words: the result is below M, so with an odd n32
  // the spare upper half is zero.
  TLimbs out(n32);
  mp_internal::UnpackWords(out.data(), n32, acc.data());
  StoreMagnitude(R, out.data(), n32, +1, Modulus->Size);
}

}  // namespace

void MPExpModWindow(PMPInteger Base, PMPInteger Exponent, PMPInteger Modulus, PMPInteger& R,
                    unsigned WindowWidth) {
  // A none modulus has no significant limbs, so the first test stops before Sign is read. Even
  // moduli are accepted here.
  HALVEX_ASSERT(kUnit, Significant(Modulus) > 0 && Modulus->Sign > 0, "Assertion failure");
  HALVEX_ASSERT(kUnit, Exponent == nullptr || Exponent->Sign >= 0 || MPIsZero(Exponent),
                "Assertion failure");
  HALVEX_ASSERT(kUnit, WindowWidth <= 8, "Assertion failure");
  const unsigned w = WindowWidth != 0 ? WindowWidth : MPExpWindowWidth(MPMSB(Exponent));
  MPInt zero, base;
  if (Base == nullptr) zero.reset(IntToMPInt(0));
  // Always reduces, because DivisionExp loads the base into n words and takes it as already below
  // M.
  MPMod2(Base != nullptr ? Base : zero.get(), Modulus, base.ref());
  switch (MontDefaultKernel()) {
    case TMontKernel::mkPortable32:
      DivisionExp<mp_kernels::Portable32>(base, Exponent, Modulus, R, w);
      return;
    case TMontKernel::mkWide64:
      DivisionExp<mp_kernels::Wide64>(base, Exponent, Modulus, R, w);
      return;
    case TMontKernel::mkWide64Adx:
      DivisionExp<mp_kernels::Wide64Adx>(base, Exponent, Modulus, R, w);
      return;
  }
}

void MPExpMod(PMPInteger Base, PMPInteger Exponent, PMPInteger Modulus, PMPInteger& R) {
  MPExpModWindow(Base, Exponent, Modulus, R, 0);
}

}  // namespace halvex
