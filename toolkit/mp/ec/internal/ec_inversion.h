// Inversion by Fermat's little theorem, a^-1 = a^(m - 2) mod a prime m,
// as fixed sequences of squarings and products (addition chains). The
// exponent is public, so the sequence of operations is the same for every
// a: with constant-time products the inversion is constant-time too.
//
// PowPublic works for any exponent (sliding windows of up to five bits
// over the exponent's bits); P256InvertModP and P256InvertModN are the
// short chains for the two P-256 moduli (255 squarings and 12 products
// for p, 252 and 47 for the group order n).
//
// F is any operation set with Mul(r, a, b) and Sqr(r, a) on elements of
// type E (TECField on TFe, the ops of ec_field_ops.h on TFeN). Internal
// to the curve arithmetic.
#pragma once

#include <cstdint>

#include "toolkit/util/wipe.h"

namespace halvex::ec_detail {

namespace inversion_detail {

inline int ExponentBit(const std::uint64_t* e, int i) {
  return static_cast<int>(e[i / 64] >> (i % 64)) & 1;
}

// Odd powers a, a^3, ..., a^(2 Count - 1).
template <class F, class E>
void OddPowers(const F& f, E* table, int Count, const E& a) {
  E a2;
  f.Sqr(a2, a);
  table[0] = a;
  for (int i = 1; i < Count; ++i) f.Mul(table[i], table[i - 1], a2);
  WipeMemory(&a2, sizeof(a2));
}

// r = r^(2^(High - Low + 1)) a^(e[High..Low]) with the odd powers of a in
// table (16 entries: windows of up to five bits). Started says whether r
// holds a value yet (otherwise r is set by the first window).
template <class F, class E>
void SlidingWindow(const F& f, E& r, bool Started, const E* table, const std::uint64_t* e, int High,
                   int Low) {
  for (int i = High; i >= Low;) {
    if (ExponentBit(e, i) == 0) {
      if (Started) f.Sqr(r, r);
      --i;
      continue;
    }
    int j = i - 4 < Low ? Low : i - 4;
    while (ExponentBit(e, j) == 0) ++j;
    int value = 0;
    for (int b = i; b >= j; --b) value = 2 * value + ExponentBit(e, b);
    if (Started) {
      for (int s = 0; s < i - j + 1; ++s) f.Sqr(r, r);
      f.Mul(r, r, table[value >> 1]);
    } else {
      r = table[value >> 1];
      Started = true;
    }
    i = j - 1;
  }
}

// r = a^(2^n - 1) from x = a^(2^k - 1) and y = a^(2^(n-k) - 1).
template <class F, class E>
void Ones(const F& f, E& r, const E& x, int shift, const E& y) {
  r = x;
  for (int s = 0; s < shift; ++s) f.Sqr(r, r);
  f.Mul(r, r, y);
}

}  // namespace inversion_detail

// r = a^e for a public exponent e of Words words (r = One for e = 0).
template <class F, class E>
void PowPublic(const F& f, E& r, const E& a, const std::uint64_t* e, int Words, const E& One) {
  int high = 64 * Words - 1;
  while (high >= 0 && inversion_detail::ExponentBit(e, high) == 0) --high;
  if (high < 0) {
    r = One;
    return;
  }
  E table[16];
  inversion_detail::OddPowers(f, table, 16, a);
  inversion_detail::SlidingWindow(f, r, false, table, e, high, 0);
  WipeMemory(table, sizeof(table));
}

// r = a^(p - 2) = a^-1 mod p = 2^256 - 2^224 + 2^192 + 2^96 - 1 (0 gives 0).
// p - 2 has, from the top: 32 ones, 31 zeros, a one, 96 zeros, 94 ones,
// then 01.
template <class F, class E>
void P256InvertModP(const F& f, E& r, const E& a) {
  using inversion_detail::Ones;
  E x2, x3, x6, x12, x15, x30, x32, t;
  Ones(f, x2, a, 1, a);
  Ones(f, x3, x2, 1, a);
  Ones(f, x6, x3, 3, x3);
  Ones(f, x12, x6, 6, x6);
  Ones(f, x15, x12, 3, x3);
  Ones(f, x30, x15, 15, x15);
  Ones(f, x32, x30, 2, x2);
  Ones(f, t, x32, 32, a);  // 32 ones, 31 zeros, one
  for (int s = 0; s < 96; ++s) f.Sqr(t, t);
  Ones(f, t, t, 32, x32);
  Ones(f, t, t, 32, x32);
  Ones(f, t, t, 30, x30);
  Ones(f, t, t, 2, a);  // 01
  r = t;                // last: r may be a
  WipeMemory(&x2, sizeof(E));
  WipeMemory(&x3, sizeof(E));
  WipeMemory(&x6, sizeof(E));
  WipeMemory(&x12, sizeof(E));
  WipeMemory(&x15, sizeof(E));
  WipeMemory(&x30, sizeof(E));
  WipeMemory(&x32, sizeof(E));
  WipeMemory(&t, sizeof(E));
}

// The exponent n - 2 for the P-256 group order n.
inline constexpr std::uint64_t kP256OrderMinus2[4] = {0xF3B9CAC2FC63254Full, 0xBCE6FAADA7179E84ull,
                                                      0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFF00000000ull};

// r = a^(n - 2) = a^-1 mod the P-256 group order n (0 gives 0). From the
// top n - 2 has 32 ones, 32 zeros and 64 ones; the irregular low 128 bits
// take sliding windows over the odd powers up to a^31.
template <class F, class E>
void P256InvertModN(const F& f, E& r, const E& a) {
  using inversion_detail::Ones;
  E table[16], x10, x20, x30, x32, t;
  inversion_detail::OddPowers(f, table, 16, a);
  const E& x5 = table[15];  // a^31
  Ones(f, x10, x5, 5, x5);
  Ones(f, x20, x10, 10, x10);
  Ones(f, x30, x20, 10, x10);
  Ones(f, x32, x30, 2, table[1]);  // a^3: two ones
  t = x32;
  for (int s = 0; s < 32; ++s) f.Sqr(t, t);
  Ones(f, t, t, 32, x32);
  Ones(f, t, t, 32, x32);
  inversion_detail::SlidingWindow(f, t, true, table, kP256OrderMinus2, 127, 0);
  r = t;
  WipeMemory(table, sizeof(table));
  WipeMemory(&x10, sizeof(E));
  WipeMemory(&x20, sizeof(E));
  WipeMemory(&x30, sizeof(E));
  WipeMemory(&x32, sizeof(E));
  WipeMemory(&t, sizeof(E));
}

}  // namespace halvex::ec_detail
