// The field operations of ec_field.h as inline templates on the word
// count, for the point formulas' inner loops (ec_context.cc) and for
// TECField itself. TFieldOps<N> works for any modulus of N words;
// TP256Ops has the P-256 prime built in, so the compiler folds its special
// words into the reduction. Internal to the curve arithmetic.
#pragma once

#include <cstdint>

#include "toolkit/mp/ec/internal/ec_field.h"

namespace halvex::ec_detail {

__extension__ using u128 = unsigned __int128;

// Montgomery product (CIOS) for exactly N words. One factor below the
// modulus and the other below R keep the result below 2M, so one
// conditional subtraction reduces it fully.
#if defined(__clang__)
#define HALVEX_UNROLL _Pragma("unroll")
#else
#define HALVEX_UNROLL _Pragma("GCC unroll 16")
#endif

template <int N>
__attribute__((always_inline)) inline void MontMulCore(TFe& r, const TFe& a, const TFe& b,
                                                       const std::uint64_t* m, std::uint64_t minv) {
  std::uint64_t t[N + 2] = {};
  HALVEX_UNROLL
  for (int i = 0; i < N; ++i) {
    const std::uint64_t bi = b.w[i];
    std::uint64_t carry = 0;
    HALVEX_UNROLL
    for (int j = 0; j < N; ++j) {
      const u128 s = static_cast<u128>(a.w[j]) * bi + t[j] + carry;
      t[j] = static_cast<std::uint64_t>(s);
      carry = static_cast<std::uint64_t>(s >> 64);
    }
    u128 s = static_cast<u128>(t[N]) + carry;
    t[N] = static_cast<std::uint64_t>(s);
    t[N + 1] = static_cast<std::uint64_t>(s >> 64);
    const std::uint64_t q = t[0] * minv;
    s = static_cast<u128>(q) * m[0] + t[0];
    carry = static_cast<std::uint64_t>(s >> 64);
    HALVEX_UNROLL
    for (int j = 1; j < N; ++j) {
      s = static_cast<u128>(q) * m[j] + t[j] + carry;
      t[j - 1] = static_cast<std::uint64_t>(s);
      carry = static_cast<std::uint64_t>(s >> 64);
    }
    s = static_cast<u128>(t[N]) + carry;
    t[N - 1] = static_cast<std::uint64_t>(s);
    t[N] = t[N + 1] + static_cast<std::uint64_t>(s >> 64);
  }
  // t < 2M: subtract M when t >= M (t[N] at least the borrow), without a
  // branch on the value.
  std::uint64_t d[N];
  std::uint64_t borrow = 0;
  HALVEX_UNROLL
  for (int j = 0; j < N; ++j) {
    const u128 diff = static_cast<u128>(t[j]) - m[j] - borrow;
    d[j] = static_cast<std::uint64_t>(diff);
    borrow = static_cast<std::uint64_t>(diff >> 64) & 1;
  }
  const std::uint64_t keep_t = 0 - static_cast<std::uint64_t>(t[N] < borrow);
  HALVEX_UNROLL
  for (int j = 0; j < N; ++j) r.w[j] = (t[j] & keep_t) | (d[j] & ~keep_t);
  for (int j = N; j < kMaxFieldWords; ++j) r.w[j] = 0;
}

// r = a + b mod M for reduced a, b, without a branch on the values.
template <int N>
__attribute__((always_inline)) inline void ModAddCore(TFe& r, const TFe& a, const TFe& b,
                                                      const std::uint64_t* m) {
  std::uint64_t t[N], d[N];
  std::uint64_t carry = 0, borrow = 0;
  HALVEX_UNROLL
  for (int j = 0; j < N; ++j) {
    const u128 s = static_cast<u128>(a.w[j]) + b.w[j] + carry;
    t[j] = static_cast<std::uint64_t>(s);
    carry = static_cast<std::uint64_t>(s >> 64);
  }
  HALVEX_UNROLL
  for (int j = 0; j < N; ++j) {
    const u128 diff = static_cast<u128>(t[j]) - m[j] - borrow;
    d[j] = static_cast<std::uint64_t>(diff);
    borrow = static_cast<std::uint64_t>(diff >> 64) & 1;
  }
  const std::uint64_t keep_t = 0 - static_cast<std::uint64_t>(carry < borrow);
  HALVEX_UNROLL
  for (int j = 0; j < N; ++j) r.w[j] = (t[j] & keep_t) | (d[j] & ~keep_t);
}

// r = a - b mod M for reduced a, b.
template <int N>
__attribute__((always_inline)) inline void ModSubCore(TFe& r, const TFe& a, const TFe& b,
                                                      const std::uint64_t* m) {
  std::uint64_t t[N];
  std::uint64_t borrow = 0, carry = 0;
  HALVEX_UNROLL
  for (int j = 0; j < N; ++j) {
    const u128 diff = static_cast<u128>(a.w[j]) - b.w[j] - borrow;
    t[j] = static_cast<std::uint64_t>(diff);
    borrow = static_cast<std::uint64_t>(diff >> 64) & 1;
  }
  const std::uint64_t mask = 0 - borrow;
  HALVEX_UNROLL
  for (int j = 0; j < N; ++j) {
    const u128 s = static_cast<u128>(t[j]) + (m[j] & mask) + carry;
    r.w[j] = static_cast<std::uint64_t>(s);
    carry = static_cast<std::uint64_t>(s >> 64);
  }
}

// The P-256 prime as a constant, so that the compiler folds its special
// words (0, 2^32 - 1, 2^64 - 1) and the factor -P^-1 mod 2^64 = 1 into the
// reduction.
inline constexpr std::uint64_t kP256Prime[4] = {0xFFFFFFFFFFFFFFFFull, 0x00000000FFFFFFFFull, 0,
                                                0xFFFFFFFF00000001ull};

// r = a / 2 mod M.
template <int N>
__attribute__((always_inline)) inline void HalfCore(TFe& r, const TFe& a, const std::uint64_t* m) {
  const std::uint64_t mask = 0 - (a.w[0] & 1);
  std::uint64_t t[N];
  std::uint64_t carry = 0;
  HALVEX_UNROLL
  for (int j = 0; j < N; ++j) {
    const u128 s = static_cast<u128>(a.w[j]) + (m[j] & mask) + carry;
    t[j] = static_cast<std::uint64_t>(s);
    carry = static_cast<std::uint64_t>(s >> 64);
  }
  HALVEX_UNROLL
  for (int j = 0; j < N; ++j) r.w[j] = (t[j] >> 1) | ((j + 1 < N ? t[j + 1] : carry) << 63);
}

template <int N>
__attribute__((always_inline)) inline bool IsZeroCore(const TFe& a) {
  std::uint64_t acc = 0;
  HALVEX_UNROLL
  for (int j = 0; j < N; ++j) acc |= a.w[j];
  return acc == 0;
}

template <int N>
__attribute__((always_inline)) inline bool EqualCore(const TFe& a, const TFe& b) {
  std::uint64_t acc = 0;
  HALVEX_UNROLL
  for (int j = 0; j < N; ++j) acc |= a.w[j] ^ b.w[j];
  return acc == 0;
}

// The operations of a field of N words.
template <int N>
struct TFieldOps {
  explicit TFieldOps(const TECField& f) : M(f.Modulus().w), MInv(f.MInv()) {}
  void Mul(TFe& r, const TFe& a, const TFe& b) const { MontMulCore<N>(r, a, b, M, MInv); }
  void Sqr(TFe& r, const TFe& a) const { MontMulCore<N>(r, a, a, M, MInv); }
  void Add(TFe& r, const TFe& a, const TFe& b) const { ModAddCore<N>(r, a, b, M); }
  void Sub(TFe& r, const TFe& a, const TFe& b) const { ModSubCore<N>(r, a, b, M); }
  void Half(TFe& r, const TFe& a) const { HalfCore<N>(r, a, M); }
  bool IsZero(const TFe& a) const { return IsZeroCore<N>(a); }
  bool Equal(const TFe& a, const TFe& b) const { return EqualCore<N>(a, b); }
  const std::uint64_t* M;
  std::uint64_t MInv;
};

// The operations of the P-256 field, with the prime as a constant.
struct TP256Ops {
  explicit TP256Ops(const TECField&) {}
  void Mul(TFe& r, const TFe& a, const TFe& b) const { MontMulCore<4>(r, a, b, kP256Prime, 1); }
  void Sqr(TFe& r, const TFe& a) const { MontMulCore<4>(r, a, a, kP256Prime, 1); }
  void Add(TFe& r, const TFe& a, const TFe& b) const { ModAddCore<4>(r, a, b, kP256Prime); }
  void Sub(TFe& r, const TFe& a, const TFe& b) const { ModSubCore<4>(r, a, b, kP256Prime); }
  void Half(TFe& r, const TFe& a) const { HalfCore<4>(r, a, kP256Prime); }
  bool IsZero(const TFe& a) const { return IsZeroCore<4>(a); }
  bool Equal(const TFe& a, const TFe& b) const { return EqualCore<4>(a, b); }
};

// Calls fn with the operations that suit the field.
template <class Fn>
decltype(auto) WithFieldOps(const TECField& f, Fn&& fn) {
  if (f.IsP256()) return fn(TP256Ops(f));
  switch (f.Words()) {
    case 1: return fn(TFieldOps<1>(f));
    case 2: return fn(TFieldOps<2>(f));
    case 3: return fn(TFieldOps<3>(f));
    case 4: return fn(TFieldOps<4>(f));
    case 5: return fn(TFieldOps<5>(f));
    case 6: return fn(TFieldOps<6>(f));
    case 7: return fn(TFieldOps<7>(f));
    case 8: return fn(TFieldOps<8>(f));
    default: return fn(TFieldOps<9>(f));
  }
}

}  // namespace halvex::ec_detail
