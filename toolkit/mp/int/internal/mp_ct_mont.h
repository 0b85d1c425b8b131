// Montgomery arithmetic in constant time, for the secret operations of
// the schemes (see mp_secret.h). Internal to toolkit/mp.
//
// TCtMont<P> holds an odd modulus M of n words of the kernel policy P
// (mp_kernel_policies.h) and works on n-word arrays, least significant
// word first. Nothing it does branches on, or indexes memory by, the
// values of M, the operands or an exponent: products are schoolbook rows
// (no Karatsuba, whose middle term has a data-dependent sign), every
// reduction ends in a masked subtraction, table reads touch every entry.
// What is public: n, the bit length of M, the number of exponent words.
//
// The constants come without a division by M: R mod M is 2^bits - M
// doubled up to R, R^2 mod M and higher powers follow by squarings of
// Montgomery forms of powers of two, and -M^-1 mod 2^w by Newton steps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "toolkit/mp/int/internal/mp_kernel_policies.h"
#include "toolkit/mp/int/internal/mp_limb_kernels.h"
#include "toolkit/mp/int/x86/mp_mont_fused.h"
#include "toolkit/mp/internal/mp_ct.h"
#include "toolkit/mp/internal/mp_magnitude.h"

namespace halvex::mp_ct {

template <class W>
using TSecretWords = mp_internal::TWipedWords<W>;

// The window width of a fixed-window exponentiation over `bits` bits.
inline unsigned CtWindowWidth(std::size_t bits) noexcept {
  if (bits >= 1536) return 6;
  if (bits >= 768) return 5;
  if (bits >= 256) return 4;
  if (bits >= 64) return 3;
  return 2;
}

// The w-bit digit of the exponent e (ne words) at bit position pos.
template <class W>
inline W ExponentDigit(const W* e, std::size_t ne, std::size_t pos, unsigned w) noexcept {
  constexpr unsigned kW = sizeof(W) * 8;
  const std::size_t word = pos / kW;
  const unsigned off = pos % kW;
  W v = word < ne ? static_cast<W>(e[word] >> off) : 0;
  if (off + w > kW && word + 1 < ne) v |= static_cast<W>(e[word + 1] << (kW - off));
  return static_cast<W>(v & ((W(1) << w) - 1));
}

template <class P>
class TCtMont {
 public:
  using W = typename P::W;
  static constexpr unsigned kW = sizeof(W) * 8;

  // m: n words, odd, the top word non-zero, bit length `bits` (>= 2).
  TCtMont(const W* m, std::size_t n, unsigned bits)
      : FN(n), FBits(bits), FM(n), FR1(n), FR2(n), FOne(n), FProd(2 * n + 2), FTmp(n), FSum(n) {
    for (std::size_t i = 0; i < n; ++i) FM[i] = m[i];
    FOne[0] = 1;
    // -M^-1 mod 2^w: M is its own inverse mod 8; each Newton step doubles
    // the correct bits.
    W inv = FM[0];
    for (int i = 0; i < 5; ++i) inv = static_cast<W>(inv * (W(2) - FM[0] * inv));
    FK = static_cast<W>(W(0) - inv);
    // R mod M: 2^bits - M (below M, as 2^(bits-1) <= M), doubled up to
    // 2^(w n).
    TSecretWords<W> pow(n);
    if (bits < kW * n) pow[bits / kW] = W(1) << (bits % kW);
    mp_kernels::SubN(FR1.data(), pow.data(), FM.data(), n);
    for (std::size_t i = bits; i < kW * n; ++i) DoubleMod(FR1.data());
    PowerOfTwo(FR2.data(), 2 * kW * n);
  }

  std::size_t Words() const noexcept { return FN; }
  unsigned Bits() const noexcept { return FBits; }
  W K() const noexcept { return FK; }
  const W* Modulus() const noexcept { return FM.data(); }
  const W* One() const noexcept { return FR1.data(); }  // R mod M, the form of 1

  // out = x y / R mod M, for x below R and y below M (out may alias them).
  void Mul(W* out, const W* x, const W* y) noexcept {
    if constexpr (sizeof(W) == 8) {
      if (mp_fused::Serves(FN)) {
        constexpr bool bmi2 = std::is_same_v<P, mp_kernels::Wide64Adx>;
        if (x == y)
          (bmi2 ? mp_fused::MontSqrBmi2 : mp_fused::MontSqr)(out, x, FM.data(), FK, FN,
                                                             FProd.data());
        else
          (bmi2 ? mp_fused::MontMulBmi2 : mp_fused::MontMul)(out, x, y, FM.data(), FK, FN,
                                                             FProd.data());
        return;
      }
    }
    if (x == y)
      mp_kernels::PolicySchoolSqr<P>(FProd.data(), x, FN);
    else
      mp_kernels::PolicySchoolMul<P>(FProd.data(), x, y, FN);
    Redc(out);
  }
  void Sqr(W* out, const W* x) noexcept { Mul(out, x, x); }

  // out = a + b mod M, a and b below M.
  void AddMod(W* out, const W* a, const W* b) noexcept {
    const W carry = mp_kernels::AddN(FSum.data(), a, b, FN);
    CondSub(out, FSum.data(), carry, FM.data(), FTmp.data(), FN);
  }
  // out = a - b mod M, a and b below M.
  void SubMod(W* out, const W* a, const W* b) noexcept {
    const W borrow = mp_kernels::SubN(FSum.data(), a, b, FN);
    const W mask = BitMask<W>(borrow);
    for (std::size_t i = 0; i < FN; ++i) FTmp[i] = FM[i] & mask;
    mp_kernels::AddN(out, FSum.data(), FTmp.data(), FN);
  }
  // x = 2 x mod M, x below M.
  void DoubleMod(W* x) noexcept {
    W top = 0;
    for (std::size_t i = 0; i < FN; ++i) {
      const W v = x[i];
      x[i] = static_cast<W>(v << 1) | top;
      top = v >> (kW - 1);
    }
    CondSub(x, x, top, FM.data(), FTmp.data(), FN);
  }

  // out = 2^T mod M for T >= w n: the Montgomery form of 2^(T - w n), by
  // square-and-double from the form of 1 over the public T.
  void PowerOfTwo(W* out, std::uint64_t T) noexcept {
    const std::uint64_t e = T - std::uint64_t{kW} * FN;
    for (std::size_t i = 0; i < FN; ++i) out[i] = FR1[i];
    for (int bit = 63; bit >= 0; --bit) {
      if ((e >> bit) == 0) continue;
      Sqr(out, out);
      if ((e >> bit) & 1) DoubleMod(out);
    }
  }

  // out = x mod M (chunk j = 0, 1, ... of x times R^(j+Shift) / R), for an
  // nx-word x; Shift 1 gives x mod M, 2 its Montgomery form.
  void Reduce(W* out, const W* x, std::size_t nx, unsigned Shift = 1) {
    for (std::size_t i = 0; i < FN; ++i) out[i] = 0;
    TSecretWords<W> chunk(FN), part(FN);
    for (std::size_t j = 0, at = 0; at < nx; ++j, at += FN) {
      for (std::size_t i = 0; i < FN; ++i) chunk[i] = at + i < nx ? x[at + i] : 0;
      Mul(part.data(), chunk.data(), Power(j + Shift));
      AddMod(out, out, part.data());
    }
  }
  void ToMont(W* out, const W* x, std::size_t nx) { Reduce(out, x, nx, 2); }
  void FromMont(W* out, const W* x) noexcept { Mul(out, x, FOne.data()); }

  // out = base^e in Montgomery form, for base in Montgomery form and an
  // exponent of ne words, every bit of which is scanned in fixed windows.
  void Exp(W* out, const W* base, const W* e, std::size_t ne) {
    const std::size_t bits = kW * ne;
    const unsigned w = CtWindowWidth(bits);
    const std::size_t entries = std::size_t{1} << w;
    TSecretWords<W> table(entries * FN), pick(FN);
    for (std::size_t i = 0; i < FN; ++i) {
      table[i] = FR1[i];
      table[FN + i] = base[i];
    }
    for (std::size_t j = 2; j < entries; ++j)
      Mul(table.data() + j * FN, table.data() + (j - 1) * FN, base);
    const std::size_t windows = (bits + w - 1) / w;
    Select(out, table.data(), entries, FN, ExponentDigit(e, ne, (windows - 1) * w, w));
    for (std::size_t i = windows - 1; i-- > 0;) {
      for (unsigned s = 0; s < w; ++s) Sqr(out, out);
      Select(pick.data(), table.data(), entries, FN, ExponentDigit(e, ne, i * w, w));
      Mul(out, out, pick.data());
    }
  }

 private:
  // out = FProd[0..2n) / R mod M (word-by-word reduction).
  void Redc(W* out) noexcept {
    W* t = FProd.data();
    W hi = 0;
    for (std::size_t i = 0; i < FN; ++i) {
      const W m = static_cast<W>(t[i] * FK);
      const W c = P::AddMul(t + i, FM.data(), FN, m);
      const W s = static_cast<W>(t[i + FN] + c);
      W carry = s < c;
      const W s2 = static_cast<W>(s + hi);
      carry = static_cast<W>(carry + (s2 < hi));
      t[i + FN] = s2;
      hi = carry;
    }
    CondSub(out, t + FN, hi, FM.data(), FTmp.data(), FN);
    for (std::size_t i = 0; i < 2 * FN + 2; ++i) t[i] = 0;
  }

  // R^k mod M (k >= 1), kept once computed.
  const W* Power(std::size_t k) {
    if (k == 1) return FR1.data();
    if (k == 2) return FR2.data();
    const std::size_t have = FPowers.size() / FN;  // R^3, R^4, ...
    if (k - 3 >= have) {
      TSecretWords<W> grown((k - 2) * FN);
      for (std::size_t i = 0; i < FPowers.size(); ++i) grown[i] = FPowers[i];
      for (std::size_t j = have; j < k - 2; ++j) {
        const W* prev = j == 0 ? FR2.data() : grown.data() + (j - 1) * FN;
        Mul(grown.data() + j * FN, prev, FR2.data());
      }
      FPowers.Reset(grown.size());
      for (std::size_t i = 0; i < grown.size(); ++i) FPowers[i] = grown[i];
    }
    return FPowers.data() + (k - 3) * FN;
  }

  std::size_t FN;
  unsigned FBits;
  W FK = 0;
  TSecretWords<W> FM, FR1, FR2, FOne, FProd, FTmp, FSum, FPowers;
};

}  // namespace halvex::mp_ct
