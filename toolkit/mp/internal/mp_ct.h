// Branch-free building blocks for arithmetic on secrets, shared by the
// units of toolkit/mp (not part of the public API).
//
// Masks are words of all ones or all zeros, made with arithmetic only and
// passed through an empty asm statement, so the compiler cannot turn a
// selection back into a branch. Declassify marks a value that was computed
// from secrets but is public from then on (a signature, the product of the
// secret primes): the code after it may branch on it. Production builds do
// nothing there; the timing-leak test installs a hook that tells memcheck.
#pragma once

#include <cstddef>
#include <cstdint>

#include "toolkit/mp/int/mp_integer.h"

namespace halvex::mp_ct {

// The value, hidden from the optimiser.
template <class W>
inline W Hide(W x) noexcept {
  asm volatile("" : "+r"(x));
  return x;
}

// All ones when x != 0, else 0.
template <class W>
inline W NonZeroMask(W x) noexcept {
  x = Hide(x);
  return Hide(static_cast<W>(W(0) - static_cast<W>((x | (W(0) - x)) >> (sizeof(W) * 8 - 1))));
}

// All ones when a == b, else 0.
template <class W>
inline W EqualMask(W a, W b) noexcept {
  return static_cast<W>(~NonZeroMask(static_cast<W>(a ^ b)));
}

// All ones when bit (0 or 1) is 1.
template <class W>
inline W BitMask(W bit) noexcept {
  return Hide(static_cast<W>(W(0) - (Hide(bit) & 1)));
}

// r[i] = mask ? a[i] : r[i].
template <class W>
inline void MoveIf(W* r, const W* a, std::size_t n, W mask) noexcept {
  for (std::size_t i = 0; i < n; ++i) r[i] ^= (r[i] ^ a[i]) & mask;
}

// out = table[index], reading every one of the `entries` entries of n
// words each.
template <class W>
inline void Select(W* out, const W* table, std::size_t entries, std::size_t n, W index) noexcept {
  for (std::size_t i = 0; i < n; ++i) out[i] = 0;
  for (std::size_t e = 0; e < entries; ++e) {
    const W mask = EqualMask(static_cast<W>(e), index);
    const W* t = table + e * n;
    for (std::size_t i = 0; i < n; ++i) out[i] |= t[i] & mask;
  }
}

// r = a - m when carry is 1 or a >= m, else a (n words; r may alias a;
// tmp is n words of scratch).
template <class W>
inline void CondSub(W* r, const W* a, W carry, const W* m, W* tmp, std::size_t n) noexcept {
  W borrow = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const W d = static_cast<W>(a[i] - m[i]);
    const W b1 = a[i] < m[i];
    tmp[i] = static_cast<W>(d - borrow);
    borrow = static_cast<W>(b1 | (d < borrow));
  }
  // Keep the difference unless it borrowed without a carry to absorb it.
  const W keep = BitMask<W>(static_cast<W>(carry | (borrow ^ 1)));
  for (std::size_t i = 0; i < n; ++i) r[i] = a[i] ^ ((a[i] ^ tmp[i]) & keep);
}

// What Declassify tells; null (the default) does nothing.
using TDeclassifyHook = void (*)(const void* Address, std::size_t Bytes) noexcept;
// Installs the hook (the timing-leak test) and returns the previous one.
TDeclassifyHook SetDeclassifyHook(TDeclassifyHook Hook) noexcept;

void Declassify(const void* Address, std::size_t Bytes) noexcept;
// The limbs of X.
void Declassify(PMPInteger X) noexcept;
template <class W>
inline W DeclassifyValue(W x) noexcept {
  Declassify(&x, sizeof x);
  return x;
}

}  // namespace halvex::mp_ct
