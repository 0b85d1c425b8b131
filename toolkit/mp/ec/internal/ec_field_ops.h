// The field operations of ec_field.h as inline templates on the word
// count, for the point formulas' inner loops and for TECField itself.
//
// The word cores work on arrays of exactly N little-endian words. The
// operation sets (TFieldOps<N> for any odd modulus of N words, TP256Ops
// with the P-256 prime built in, TP256MulxOps in x86/) share one
// interface on elements of exactly N words (TFeN<N>), so each point
// formula and scalar multiplication is written once and compiled for
// every set; ec_dispatch.h picks the set for a field at run time.
//
// Every core here runs the same instructions whatever the values: carries
// and the final conditional subtraction are computed with masks, never
// with branches. Internal to the curve arithmetic.
#pragma once

#include <cstdint>

#include "toolkit/mp/ec/internal/ec_field.h"
#include "toolkit/mp/ec/internal/ec_p256_constants.h"
#include "toolkit/mp/internal/mp_ct.h"

namespace halvex::ec_detail {

__extension__ using u128 = unsigned __int128;

#if defined(__clang__)
#define HALVEX_UNROLL _Pragma("unroll")
#else
#define HALVEX_UNROLL _Pragma("GCC unroll 16")
#endif
#define HALVEX_EC_INLINE __attribute__((always_inline)) inline

// r = a b / 2^(64 N) mod m (CIOS), r of N words. One factor below m and
// the other below 2^(64 N) keep the sum below 2m, so one conditional
// subtraction reduces it fully.
template <int N>
HALVEX_EC_INLINE void MontMulCore(std::uint64_t* r, const std::uint64_t* a, const std::uint64_t* b,
                                  const std::uint64_t* m, std::uint64_t minv) {
  std::uint64_t t[N + 2] = {};
  HALVEX_UNROLL
  for (int i = 0; i < N; ++i) {
    const std::uint64_t bi = b[i];
    std::uint64_t carry = 0;
    HALVEX_UNROLL
    for (int j = 0; j < N; ++j) {
      const u128 s = static_cast<u128>(a[j]) * bi + t[j] + carry;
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
  for (int j = 0; j < N; ++j) r[j] = (t[j] & keep_t) | (d[j] & ~keep_t);
}

// r = a + b mod m for reduced a, b.
template <int N>
HALVEX_EC_INLINE void ModAddCore(std::uint64_t* r, const std::uint64_t* a, const std::uint64_t* b,
                                 const std::uint64_t* m) {
  std::uint64_t t[N], d[N];
  std::uint64_t carry = 0, borrow = 0;
  HALVEX_UNROLL
  for (int j = 0; j < N; ++j) {
    const u128 s = static_cast<u128>(a[j]) + b[j] + carry;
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
  for (int j = 0; j < N; ++j) r[j] = (t[j] & keep_t) | (d[j] & ~keep_t);
}

// r = a - b mod m for reduced a, b.
template <int N>
HALVEX_EC_INLINE void ModSubCore(std::uint64_t* r, const std::uint64_t* a, const std::uint64_t* b,
                                 const std::uint64_t* m) {
  std::uint64_t t[N];
  std::uint64_t borrow = 0, carry = 0;
  HALVEX_UNROLL
  for (int j = 0; j < N; ++j) {
    const u128 diff = static_cast<u128>(a[j]) - b[j] - borrow;
    t[j] = static_cast<std::uint64_t>(diff);
    borrow = static_cast<std::uint64_t>(diff >> 64) & 1;
  }
  const std::uint64_t mask = 0 - borrow;
  HALVEX_UNROLL
  for (int j = 0; j < N; ++j) {
    const u128 s = static_cast<u128>(t[j]) + (m[j] & mask) + carry;
    r[j] = static_cast<std::uint64_t>(s);
    carry = static_cast<std::uint64_t>(s >> 64);
  }
}

// r = a / 2 mod m (m odd).
template <int N>
HALVEX_EC_INLINE void HalfCore(std::uint64_t* r, const std::uint64_t* a, const std::uint64_t* m) {
  const std::uint64_t mask = 0 - (a[0] & 1);
  std::uint64_t t[N];
  std::uint64_t carry = 0;
  HALVEX_UNROLL
  for (int j = 0; j < N; ++j) {
    const u128 s = static_cast<u128>(a[j]) + (m[j] & mask) + carry;
    t[j] = static_cast<std::uint64_t>(s);
    carry = static_cast<std::uint64_t>(s >> 64);
  }
  HALVEX_UNROLL
  for (int j = 0; j < N; ++j) r[j] = (t[j] >> 1) | ((j + 1 < N ? t[j + 1] : carry) << 63);
}

// All ones when the N words are zero, else zero (no branch).
template <int N>
HALVEX_EC_INLINE std::uint64_t ZeroMaskCore(const std::uint64_t* a) {
  std::uint64_t acc = 0;
  HALVEX_UNROLL
  for (int j = 0; j < N; ++j) acc |= a[j];
  return ~mp_ct::NonZeroMask(acc);
}

// The portable products called, not inlined: an unrolled product of up to
// nine words is long, and a point formula holds a dozen of them.
template <int N>
__attribute__((noinline)) void MontMulCalled(std::uint64_t* r, const std::uint64_t* a,
                                             const std::uint64_t* b, const std::uint64_t* m,
                                             std::uint64_t minv) {
  MontMulCore<N>(r, a, b, m, minv);
}

// One field element of exactly N words (Montgomery form in the formulas).
template <int N>
struct TFeN {
  std::uint64_t w[N];
};

// The operations of a field of N words.
template <int N>
struct TFieldOps {
  static constexpr int kWords = N;
  static constexpr bool kIsP256 = false;
  using Fe = TFeN<N>;
  explicit TFieldOps(const TECField& f) : Field(f), M(f.Modulus().w), MInv(f.MInv()) {}
  HALVEX_EC_INLINE void Mul(Fe& r, const Fe& a, const Fe& b) const {
    MontMulCalled<N>(r.w, a.w, b.w, M, MInv);
  }
  HALVEX_EC_INLINE void Sqr(Fe& r, const Fe& a) const { MontMulCalled<N>(r.w, a.w, a.w, M, MInv); }
  HALVEX_EC_INLINE void Add(Fe& r, const Fe& a, const Fe& b) const {
    ModAddCore<N>(r.w, a.w, b.w, M);
  }
  HALVEX_EC_INLINE void Sub(Fe& r, const Fe& a, const Fe& b) const {
    ModSubCore<N>(r.w, a.w, b.w, M);
  }
  HALVEX_EC_INLINE void Half(Fe& r, const Fe& a) const { HalfCore<N>(r.w, a.w, M); }
  HALVEX_EC_INLINE std::uint64_t ZeroMask(const Fe& a) const { return ZeroMaskCore<N>(a.w); }
  HALVEX_EC_INLINE bool IsZero(const Fe& a) const { return ZeroMask(a) != 0; }
  const std::uint64_t* Modulus() const { return M; }
  Fe One() const { return Narrow(Field.One()); }
  static Fe Narrow(const TFe& a) {
    Fe r;
    for (int j = 0; j < N; ++j) r.w[j] = a.w[j];
    return r;
  }
  static TFe Widen(const Fe& a) {
    TFe r{};
    for (int j = 0; j < N; ++j) r.w[j] = a.w[j];
    return r;
  }
  const TECField& Field;
  const std::uint64_t* M;
  std::uint64_t MInv;
};

__attribute__((noinline)) inline void P256MulCalled(std::uint64_t* r, const std::uint64_t* a,
                                                    const std::uint64_t* b) {
  MontMulCore<4>(r, a, b, kP256Prime, 1);
}

// The operations of the P-256 field in portable code, with the prime as a
// constant, so that the compiler folds its special words (0, 2^32 - 1,
// 2^64 - 1) and the factor -p^-1 mod 2^64 = 1 into the reduction.
struct TP256Ops : TFieldOps<4> {
  static constexpr bool kIsP256 = true;
  explicit TP256Ops(const TECField& f) : TFieldOps<4>(f) {}
  HALVEX_EC_INLINE void Mul(Fe& r, const Fe& a, const Fe& b) const { P256MulCalled(r.w, a.w, b.w); }
  HALVEX_EC_INLINE void Sqr(Fe& r, const Fe& a) const { P256MulCalled(r.w, a.w, a.w); }
  HALVEX_EC_INLINE void Add(Fe& r, const Fe& a, const Fe& b) const {
    ModAddCore<4>(r.w, a.w, b.w, kP256Prime);
  }
  HALVEX_EC_INLINE void Sub(Fe& r, const Fe& a, const Fe& b) const {
    ModSubCore<4>(r.w, a.w, b.w, kP256Prime);
  }
  HALVEX_EC_INLINE void Half(Fe& r, const Fe& a) const { HalfCore<4>(r.w, a.w, kP256Prime); }
  const std::uint64_t* Modulus() const { return kP256Prime; }
};

// Products modulo the P-256 group order n in portable code (the inversion
// of a nonce); ec_dispatch.h picks these or the MULX/ADX ones.
struct TP256OrderOps {
  using Fe = TFeN<4>;
  TP256OrderOps() = default;
  explicit TP256OrderOps(const TECField&) {}
  HALVEX_EC_INLINE void Mul(Fe& r, const Fe& a, const Fe& b) const {
    MontMulCalled<4>(r.w, a.w, b.w, kP256Order, kP256OrderInv);
  }
  HALVEX_EC_INLINE void Sqr(Fe& r, const Fe& a) const {
    MontMulCalled<4>(r.w, a.w, a.w, kP256Order, kP256OrderInv);
  }
};

}  // namespace halvex::ec_detail
