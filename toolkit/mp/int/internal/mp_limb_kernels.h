// Little-endian limb kernels shared by the arithmetic and the Montgomery
// engine, for 32-bit limbs (with 64-bit products) and 64-bit limbs (with
// 128-bit products). Arrays are least significant limb first; lengths are
// limb counts. Internal to toolkit/mp.
#pragma once

#include <cstddef>
#include <cstdint>

namespace halvex::mp_kernels {

__extension__ typedef unsigned __int128 u128;

template <class W>
struct DoubleOf;
template <>
struct DoubleOf<std::uint32_t> {
  using type = std::uint64_t;
};
template <>
struct DoubleOf<std::uint64_t> {
  using type = u128;
};
template <class W>
using DW = typename DoubleOf<W>::type;
template <class W>
inline constexpr unsigned kBits = sizeof(W) * 8;

// r = a + b, returns the carry. r may alias a or b.
template <class W>
inline W AddN(W* r, const W* a, const W* b, std::size_t n) noexcept {
  W carry = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const W s = a[i] + carry;
    const W c1 = s < carry;
    const W t = s + b[i];
    carry = c1 + (t < s);
    r[i] = t;
  }
  return carry;
}

// r = a - b, returns the borrow. r may alias a or b.
template <class W>
inline W SubN(W* r, const W* a, const W* b, std::size_t n) noexcept {
  W borrow = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const W ai = a[i], bi = b[i];
    const W d = ai - bi;
    const W b1 = ai < bi;
    r[i] = d - borrow;
    borrow = b1 + (d < borrow);
  }
  return borrow;
}

// r[0..n) += w with carry propagation; returns the carry out.
template <class W>
inline W AddWordN(W* r, std::size_t n, W w) noexcept {
  for (std::size_t i = 0; i < n && w != 0; ++i) {
    r[i] += w;
    w = r[i] < w;
  }
  return w;
}

// r[0..n) -= w with borrow propagation; returns the borrow out.
template <class W>
inline W SubWordN(W* r, std::size_t n, W w) noexcept {
  for (std::size_t i = 0; i < n && w != 0; ++i) {
    const W old = r[i];
    r[i] = old - w;
    w = old < w;
  }
  return w;
}

template <class W>
inline int CmpN(const W* a, const W* b, std::size_t n) noexcept {
  for (std::size_t i = n; i-- > 0;)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}

// r = a * w (n limbs), returns the top limb.
template <class W>
inline W MulWordN(W* r, const W* a, std::size_t n, W w) noexcept {
  W carry = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const DW<W> p = DW<W>(a[i]) * w + carry;
    r[i] = static_cast<W>(p);
    carry = static_cast<W>(p >> kBits<W>);
  }
  return carry;
}

// r[0..n) += a * w, returns the carry limb.
template <class W>
inline W AddMulN(W* r, const W* a, std::size_t n, W w) noexcept {
  W carry = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const DW<W> p = DW<W>(a[i]) * w + r[i] + carry;
    r[i] = static_cast<W>(p);
    carry = static_cast<W>(p >> kBits<W>);
  }
  return carry;
}

// r[0..n) -= a * w, returns the borrow limb.
template <class W>
inline W SubMulN(W* r, const W* a, std::size_t n, W w) noexcept {
  W borrow = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const DW<W> p = DW<W>(a[i]) * w + borrow;
    const W lo = static_cast<W>(p);
    borrow = static_cast<W>(p >> kBits<W>) + (r[i] < lo);
    r[i] -= lo;
  }
  return borrow;
}

// r[0..na+nb) = a * b (schoolbook). r must not alias a or b.
template <class W>
inline void MulSchool(W* r, const W* a, std::size_t na, const W* b, std::size_t nb) noexcept {
  r[na] = MulWordN(r, a, na, b[0]);
  for (std::size_t j = 1; j < nb; ++j) r[na + j] = AddMulN(r + j, a, na, b[j]);
}

// r[0..2n) = a^2: off-diagonal products once, doubled, plus the squares.
template <class W>
inline void SqrSchool(W* r, const W* a, std::size_t n) noexcept {
  for (std::size_t i = 0; i < 2 * n; ++i) r[i] = 0;
  for (std::size_t i = 0; i + 1 < n; ++i)
    r[i + n] = AddMulN(r + 2 * i + 1, a + i + 1, n - i - 1, a[i]);
  // Double.
  W top = 0;
  for (std::size_t i = 0; i < 2 * n; ++i) {
    const W v = r[i];
    r[i] = (v << 1) | top;
    top = v >> (kBits<W> - 1);
  }
  // Add the squares on the diagonal.
  W carry = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const DW<W> sq = DW<W>(a[i]) * a[i];
    DW<W> lo = DW<W>(r[2 * i]) + static_cast<W>(sq) + carry;
    r[2 * i] = static_cast<W>(lo);
    DW<W> hi =
        DW<W>(r[2 * i + 1]) + static_cast<W>(sq >> kBits<W>) + static_cast<W>(lo >> kBits<W>);
    r[2 * i + 1] = static_cast<W>(hi);
    carry = static_cast<W>(hi >> kBits<W>);
  }
}

}  // namespace halvex::mp_kernels
