// The division-based exponentiation engine and the window-width rule.
#include "toolkit/mp/mp_expmod.h"

#include "toolkit/mp/mp_arith.h"
#include "toolkit/mp/mp_divide.h"
#include "toolkit/mp/mp_internal.h"
#include "toolkit/mp/mp_multiply.h"
#include "toolkit/mp/mp_window.h"
#include "toolkit/util/exception.h"

namespace halvex {

using mp_internal::kUnit;
using mp_internal::LoadMagnitude;
using mp_internal::Significant;
using mp_internal::StoreMagnitude;
using mp_internal::TLimbs;

// Picks a sliding-window width from the exponent's bit length: a wider window saves
// multiplications but doubles the odd-power table per step, so it pays only for long exponents. A
// 17-bit exponent gets 1, plain square and multiply, while a 1024-bit one gets 6 and a table of 32
// entries. The top value of 8 matches the limit asserted in MPExpModWindow.
unsigned MPExpWindowWidth(std::uint32_t Bits) noexcept {
  if (Bits <= 18) return 1;
  if (Bits <= 48) return 3;
  if (Bits <= 160) return 4;
  if (Bits <= 480) return 5;
  if (Bits <= 1344) return 6;
  if (Bits <= 3584) return 7;
  return 8;
}

// Returns the negated inverse, -1/a mod 2^32. The value a must be odd, since an even one or zero
// leaves a gcd other than 1 and fails the assertion. For a = 3 the loop ends with t0 = -1431655765
// and the result is 0x55555555; 3 times that is 0xFFFFFFFF, which is -1.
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
  HALVEX_ASSERT(kUnit, r0 == 1, "Assertion failure");
  return 0u - static_cast<std::uint32_t>(static_cast<std::uint64_t>(t0));
}

void MPExpModWindow(PMPInteger Base, PMPInteger Exponent, PMPInteger Modulus, PMPInteger& R,
                    unsigned WindowWidth) {
  HALVEX_ASSERT(kUnit, Significant(Modulus) > 0 && Modulus->Sign > 0, "Assertion failure");
  HALVEX_ASSERT(kUnit, Exponent == nullptr || Exponent->Sign >= 0 || MPIsZero(Exponent),
                "Assertion failure");
  HALVEX_ASSERT(kUnit, WindowWidth <= 8, "Assertion failure");
  // A width of 0 asks for the automatic rule.
  const unsigned w = WindowWidth != 0 ? WindowWidth : MPExpWindowWidth(MPMSB(Exponent));
  TLimbs m;
  const std::uint32_t n = LoadMagnitude(Modulus, m);
  mp_divide::TDivisor divisor(m.data(), n);

  TLimbs acc(n), prod(2 * std::size_t{n});
  {
    MPInt zero, b;
    if (Base == nullptr) zero.reset(IntToMPInt(0));
    MPMod2(Base != nullptr ? Base : zero.get(), Modulus, b.ref());
    TLimbs t;
    LoadMagnitude(b, t, n);
    for (std::uint32_t i = 0; i < n; ++i) acc[i] = t[i];
  }
  // Entry j holds Base^(2j + 1), odd powers only; w = 4 gives 8 entries, Base^1 to Base^15.
  const std::size_t entries = std::size_t{1} << (w - 1);
  TLimbs table(entries * n);
  auto entry = [&](std::size_t j) { return table.data() + j * n; };
  auto mulInto = [&](std::uint32_t* out, const std::uint32_t* x, const std::uint32_t* y) {
    // The full product goes to prod first, so out may be the same buffer as x or y.
    if (x == y)
      mp_multiply::Square(prod.data(), x, n);
    else
      mp_multiply::Multiply(prod.data(), x, n, y, n);
    divisor.DivRem(prod.data(), 2 * std::size_t{n}, nullptr, out);
  };
  for (std::uint32_t i = 0; i < n; ++i) entry(0)[i] = acc[i];
  if (entries > 1) {
    TLimbs s(n);
    mulInto(s.data(), acc.data(), acc.data());
    for (std::size_t j = 1; j < entries; ++j) mulInto(entry(j), entry(j - 1), s.data());
  }
  // R = 1 (mod M).
  for (std::uint32_t i = 0; i < n; ++i) acc[i] = 0;
  acc[0] = 1;
  // Modulo 1 the only residue is 0, so the starting value must not be 1.
  if (n == 1 && m[0] == 1) acc[0] = 0;
  mp_window::Scan(
      Exponent, w, [&] { mulInto(acc.data(), acc.data(), acc.data()); },
      [&](std::uint32_t j) { mulInto(acc.data(), acc.data(), entry(j)); });
  StoreMagnitude(R, acc.data(), n, +1, Modulus->Size);
}

void MPExpMod(PMPInteger Base, PMPInteger Exponent, PMPInteger Modulus, PMPInteger& R) {
  MPExpModWindow(Base, Exponent, Modulus, R, 0);
}

}  // namespace halvex
