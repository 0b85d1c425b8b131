// Scalar multiplications over the point formulas of ec_point_ops.h,
// written once over any operation set and compiled for each by
// ec_context.cc.
//
// - MultiplyPublic: k P by a width-5 NAF over a table of odd multiples
//   (for public scalars).
// - MultiplyTwoPublic: k1 G + k2 Q with one chain of doublings (for
//   verification): a width-8 NAF over the affine odd multiples of G and a
//   width-5 NAF over odd multiples of Q.
// - MultiplyBaseSecret: k G for a secret k < N in constant time by a
//   signed fixed-window comb (see below).
// - ToAffineAll: many points to affine with one inversion.
//
// The comb. A table holds, for each window j of w bits, the affine points
// i 2^(w j) G for i = 1 .. 2^(w-1). The scalar is recoded into signed
// digits d_j in [-2^(w-1) + 1, 2^(w-1)] (k = sum d_j 2^(w j)), and k G is
// the sum of the table points |d_j| 2^(w j) G with the sign of d_j: one
// addition per window and no doublings. Every window reads its whole row
// of the table with masks, negates by mask, and adds by mask (a zero digit
// leaves the sum as it is, a sum still at infinity takes the table point),
// so neither the time nor the memory touched depends on k. The partial sum
// before window j is S_j G with |S_j| < 2^(w j) 2/3; while 2^(w (j+1))
// stays below N/4 this shows S_j G is never the table point nor its
// negative (their difference is not zero yet below N), so only the top
// windows need the complete addition that also doubles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "toolkit/mp/ec/internal/ec_ct.h"
#include "toolkit/mp/ec/internal/ec_point_ops.h"
#include "toolkit/mp/ec/x86/ec_lookup_avx2.h"
#include "toolkit/mp/internal/mp_magnitude.h"

namespace halvex::ec_detail {

// r = a^-1 in the field of f (0 gives 0); the same operations for every a.
template <class Ops>
void InvertField(const Ops& f, typename Ops::Fe& r, const typename Ops::Fe& a) {
  TFe x = Ops::Widen(a), y;
  f.Field.Inv(y, x);
  r = Ops::Narrow(y);
}

// Bits [pos, pos + w) of a little-endian scalar of Words words (zeros past
// its end). pos and w are public.
inline std::uint64_t ScalarBits(const std::uint64_t* k, int Words, int pos, int w) {
  const int word = pos / 64, shift = pos % 64;
  std::uint64_t v = word < Words ? k[word] >> shift : 0;
  if (shift + w > 64 && word + 1 < Words) v |= k[word + 1] << (64 - shift);
  return v & ((std::uint64_t{1} << w) - 1);
}

// Width-w non-adjacent form of a public scalar: out[i] is the digit of 2^i
// (odd, |digit| < 2^(w-1)) or 0. out holds 64 Words + 1 entries; returns
// the number of digits (highest non-zero + 1).
inline int WnafDigits(const std::uint64_t* k, int Words, int w, std::int8_t* out) {
  const int bits = 64 * Words;
  for (int i = 0; i <= bits; ++i) out[i] = 0;
  int carry = 0, length = 0;
  for (int bit = 0; bit < bits;) {
    if (static_cast<int>(ScalarBits(k, Words, bit, 1)) == carry) {
      ++bit;
      continue;
    }
    int word = static_cast<int>(ScalarBits(k, Words, bit, w)) + carry;
    carry = (word >> (w - 1)) & 1;
    word -= carry << w;
    out[bit] = static_cast<std::int8_t>(word);
    length = bit + 1;
    bit += w;
  }
  if (carry != 0) {
    out[bits] = 1;
    length = bits + 1;
  }
  return length;
}

// Odd multiples p, 3p, ..., (2 Count - 1) p (public p).
template <class Ops>
void OddMultiples(const TCurveOps<Ops>& c, const TJacOf<typename Ops::Fe>& p,
                  TJacOf<typename Ops::Fe>* table, int Count) {
  TJacOf<typename Ops::Fe> twice;
  c.Double(twice, p);
  table[0] = p;
  for (int i = 1; i < Count; ++i) {
    table[i] = table[i - 1];
    c.AddPublic(table[i], twice);
  }
}

// r = k p for a public scalar k of Words words.
template <class Ops>
void MultiplyPublic(const TCurveOps<Ops>& c, TJacOf<typename Ops::Fe>& r, const std::uint64_t* k,
                    int Words, const TJacOf<typename Ops::Fe>& p) {
  using Fe = typename Ops::Fe;
  constexpr int kWindow = 5, kCount = 1 << (kWindow - 2);
  TJacOf<Fe> table[kCount];
  OddMultiples(c, p, table, kCount);
  std::vector<std::int8_t> digits(64 * static_cast<std::size_t>(Words) + 1);
  const int length = WnafDigits(k, Words, kWindow, digits.data());
  c.SetInfinity(r);
  for (int i = length; i-- > 0;) {
    c.Double(r, r);
    const int d = digits[static_cast<std::size_t>(i)];
    if (d == 0) continue;
    TJacOf<Fe> q = table[(d > 0 ? d : -d) / 2];
    if (d < 0) c.Neg(q.Y, q.Y);
    c.AddPublic(r, q);
  }
}

// The verification window over the base point's table, and its size.
inline constexpr int kBaseWindow = 8;
inline constexpr int kBaseTableEntries = 1 << (kBaseWindow - 2);

// r = k1 G + k2 q for public k1, k2 of KWords words (at most
// kMaxFieldWords): Base holds the affine odd multiples G, 3G, ..., 127G
// as X, Y word pairs.
template <class Ops>
void MultiplyTwoPublic(const TCurveOps<Ops>& c, TJacOf<typename Ops::Fe>& r,
                       const std::uint64_t* Base, const std::uint64_t* k1, const std::uint64_t* k2,
                       int KWords, const TJacOf<typename Ops::Fe>& q) {
  using Fe = typename Ops::Fe;
  constexpr int N = Ops::kWords;
  constexpr int kPointWindow = 5, kCount = 1 << (kPointWindow - 2);
  TJacOf<Fe> table[kCount];
  OddMultiples(c, q, table, kCount);
  std::int8_t d1[64 * kMaxFieldWords + 1], d2[64 * kMaxFieldWords + 1];
  const int l1 = WnafDigits(k1, KWords, kBaseWindow, d1);
  const int l2 = WnafDigits(k2, KWords, kPointWindow, d2);
  c.SetInfinity(r);
  bool infinite = true;
  for (int i = (l1 > l2 ? l1 : l2); i-- > 0;) {
    if (!infinite) c.Double(r, r);
    if (const int a = d1[i]; a != 0) {
      const std::uint64_t* entry = Base + static_cast<std::size_t>((a > 0 ? a : -a) / 2) * 2 * N;
      TAffOf<Fe> g;
      for (int j = 0; j < N; ++j) {
        g.X.w[j] = entry[j];
        g.Y.w[j] = entry[N + j];
      }
      if (a < 0) c.Neg(g.Y, g.Y);
      c.AddMixedPublic(r, g);
      infinite = c.IsInfinity(r);
    }
    if (const int b = d2[i]; b != 0) {
      TJacOf<Fe> p = table[(b > 0 ? b : -b) / 2];
      if (b < 0) c.Neg(p.Y, p.Y);
      c.AddPublic(r, p);
      infinite = c.IsInfinity(r);
    }
  }
}

// Shape of a comb table: windows of Width bits, Windows of them.
struct TCombShape {
  int Width = 0;
  int Windows = 0;
  int Entries() const { return 1 << (Width - 1); }
};

// The comb shape for scalars below N of OrderBits bits.
inline TCombShape CombShapeFor(unsigned OrderBits) {
  TCombShape s;
  s.Width = OrderBits <= 256 ? 7 : OrderBits <= 384 ? 6 : 5;
  s.Windows = static_cast<int>(OrderBits) / s.Width + 1;
  return s;
}

// r = k G for a secret plain k < N (KWords words; N of OrderBits bits)
// by the comb table Comb (Windows rows of Entries affine points, X then
// Y) in constant time. CompleteEverywhere uses the complete addition in
// every window, for curves where N may not be the order of G.
template <class Ops>
void MultiplyBaseSecret(const TCurveOps<Ops>& c, TJacOf<typename Ops::Fe>& r,
                        const std::uint64_t* Comb, TCombShape Shape, unsigned OrderBits,
                        const std::uint64_t* k, int KWords, bool CompleteEverywhere) {
  using Fe = typename Ops::Fe;
  constexpr int N = Ops::kWords;
  const int w = Shape.Width;
  const std::size_t entries = static_cast<std::size_t>(Shape.Entries());
  c.SetInfinity(r);
  std::uint64_t carry = 0;
  std::uint64_t words[2 * N];
  TAffOf<Fe> q;
  Fe minus_y;
  for (int j = 0; j < Shape.Windows; ++j) {
    // Signed digit: t = window + carry in [0, 2^w]; t > 2^(w-1) becomes
    // t - 2^w with a carry into the next window.
    const std::uint64_t t = ScalarBits(k, KWords, w * j, w) + carry;
    carry = (t + entries - 1) >> w;
    const std::uint64_t d = t - (carry << w);                               // two's complement
    const std::uint64_t negative = mp_ct::BitMask<std::uint64_t>(d >> 63);  // d < 0
    const std::uint64_t magnitude = (d ^ negative) - negative;
    const std::uint64_t* row = Comb + static_cast<std::size_t>(j) * entries * 2 * N;
#if defined(__x86_64__)
    if (x86::Avx2Serves(2 * N) && x86::Avx2Usable()) {
      x86::LookupAvx2(words, row, entries, 2 * N, magnitude - 1);
    } else {
      LookupWords<2 * N>(words, row, entries, magnitude - 1);
    }
#else
    LookupWords<2 * N>(words, row, entries, magnitude - 1);
#endif
    for (int i = 0; i < N; ++i) {
      q.X.w[i] = words[i];
      q.Y.w[i] = words[N + i];
    }
    c.Neg(minus_y, q.Y);
    mp_ct::MoveIf(q.Y.w, minus_y.w, N, negative);
    // Past 2^(OrderBits - 2) the partial sums may meet the table point.
    const bool complete = CompleteEverywhere || w * (j + 1) + 2 > static_cast<int>(OrderBits);
    c.AddMixedSecret(r, q, ~mp_ct::NonZeroMask(magnitude), complete);
  }
  mp_internal::ZeroSecret(words, sizeof(words));
  mp_internal::ZeroSecret(&q, sizeof(q));
  mp_internal::ZeroSecret(&minus_y, sizeof(minus_y));
}

// Affine forms of public points (X, Y word pairs; N words each) with one
// inversion. No point may be at infinity.
template <class Ops>
void ToAffineAll(const TCurveOps<Ops>& c, const std::vector<TJacOf<typename Ops::Fe>>& in,
                 std::uint64_t* out) {
  using Fe = typename Ops::Fe;
  constexpr int N = Ops::kWords;
  const std::size_t count = in.size();
  if (count == 0) return;
  std::vector<Fe> prefix(count);
  prefix[0] = in[0].Z;
  for (std::size_t i = 1; i < count; ++i) c.F.Mul(prefix[i], prefix[i - 1], in[i].Z);
  Fe inv;
  InvertField(c.F, inv, prefix[count - 1]);
  for (std::size_t i = count; i-- > 0;) {
    Fe zi;
    if (i > 0) {
      c.F.Mul(zi, inv, prefix[i - 1]);
      c.F.Mul(inv, inv, in[i].Z);
    } else {
      zi = inv;
    }
    Fe zi2, x, y;
    c.F.Sqr(zi2, zi);
    c.F.Mul(x, in[i].X, zi2);
    c.F.Mul(zi2, zi2, zi);
    c.F.Mul(y, in[i].Y, zi2);
    for (int j = 0; j < N; ++j) {
      out[i * 2 * N + static_cast<std::size_t>(j)] = x.w[j];
      out[i * 2 * N + N + static_cast<std::size_t>(j)] = y.w[j];
    }
  }
}

}  // namespace halvex::ec_detail
