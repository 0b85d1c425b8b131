// Karatsuba multiplication and squaring of equal-length little-endian limb
// arrays over a kernel policy. Internal to toolkit/mp.
//
// A policy supplies the limb type W, the row primitive AddMul and the base
// cases: MulBase / SqrBase handle a length directly (an unrolled routine or
// the schoolbook product) and return false for lengths that should take
// one Karatsuba level, which splits the operands into a low half of
// ceil(n/2) limbs and a high half of floor(n/2) limbs and recurses through
// the policy again.
#pragma once

#include <cstddef>

#include "toolkit/mp/int/internal/mp_limb_kernels.h"

namespace halvex::mp_kernels {

template <class Policy>
struct Karatsuba {
  using W = typename Policy::W;

  // Scratch words the products of length n need.
  static std::size_t ScratchWords(std::size_t n) noexcept {
    if (n < 4) return 0;
    const std::size_t lo = n - n / 2;
    return 6 * lo + 2 + ScratchWords(lo);
  }

  // r[0..2n) = a * b; r aliases neither; scratch has ScratchWords(n).
  static void Mul(W* r, const W* a, const W* b, std::size_t n, W* scratch) noexcept {
    if (Policy::MulBase(r, a, b, n)) return;
    const std::size_t lo = n - n / 2, hi = n / 2;
    W* da = scratch;
    W* db = da + lo;
    W* dm = db + lo;
    W* t = dm + 2 * lo;
    W* next = t + 2 * lo + 2;
    const bool na = AbsDiff(da, a, a + lo, lo, hi);
    const bool nb = AbsDiff(db, b, b + lo, lo, hi);
    Mul(r, a, b, lo, next);                     // z0 = a0 b0
    Mul(r + 2 * lo, a + lo, b + lo, hi, next);  // z2 = a1 b1 (hi limbs: base case via policy)
    Mul(dm, da, db, lo, next);                  // |a0 - a1| |b0 - b1|
    Combine(r, t, dm, n, lo, hi, na != nb);
  }

  static void Sqr(W* r, const W* a, std::size_t n, W* scratch) noexcept {
    if (Policy::SqrBase(r, a, n)) return;
    const std::size_t lo = n - n / 2, hi = n / 2;
    W* da = scratch;
    W* dm = da + 2 * lo;
    W* t = dm + 2 * lo;
    W* next = t + 2 * lo + 2;
    AbsDiff(da, a, a + lo, lo, hi);
    Sqr(r, a, lo, next);
    Sqr(r + 2 * lo, a + lo, hi, next);
    Sqr(dm, da, lo, next);
    Combine(r, t, dm, n, lo, hi, false);
  }

 private:
  // d = |x - y| (lo limbs) with x of lo limbs and y of hi <= lo limbs;
  // true when x < y.
  static bool AbsDiff(W* d, const W* x, const W* y, std::size_t lo, std::size_t hi) noexcept {
    int cmp = 0;
    for (std::size_t i = hi; i < lo && cmp == 0; ++i)
      if (x[i] != 0) cmp = 1;
    if (cmp == 0) cmp = CmpN(x, y, hi);
    if (cmp >= 0) {
      const W borrow = SubN(d, x, y, hi);
      for (std::size_t i = hi; i < lo; ++i) d[i] = x[i];
      SubWordN(d + hi, lo - hi, borrow);
      return false;
    }
    SubN(d, y, x, hi);  // x < y: x's limbs above hi are zero
    for (std::size_t i = hi; i < lo; ++i) d[i] = 0;
    return true;
  }

  // r holds z0 (2 lo limbs) and z2 (2 hi limbs); adds (z0 + z2 -/+ dm) at
  // limb lo. Subtract dm when the two differences had the same sign.
  static void Combine(W* r, W* t, const W* dm, std::size_t n, std::size_t lo, std::size_t hi,
                      bool addDm) noexcept {
    const std::size_t tn = 2 * lo + 1;
    for (std::size_t i = 0; i < 2 * lo; ++i) t[i] = r[i];
    t[2 * lo] = 0;
    // t += z2 (2 hi limbs)
    W c = AddN(t, t, r + 2 * lo, 2 * hi);
    AddWordN(t + 2 * hi, tn - 2 * hi, c);
    if (addDm) {
      c = AddN(t, t, dm, 2 * lo);
      t[2 * lo] += c;
    } else {
      const W b = SubN(t, t, dm, 2 * lo);
      t[2 * lo] -= b;
    }
    // r[lo..2n) += t (t's limbs past the end of r are zero).
    const std::size_t room = 2 * n - lo;
    const std::size_t m = tn < room ? tn : room;
    c = AddN(r + lo, r + lo, t, m);
    AddWordN(r + lo + m, room - m, c);
  }
};

}  // namespace halvex::mp_kernels
