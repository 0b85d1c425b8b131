#include "toolkit/mp/int/x86/mp_mont_fused.h"

#include "toolkit/mp/int/internal/mp_limb_kernels.h"
#include "toolkit/mp/internal/mp_ct.h"
#include "toolkit/mp/internal/mp_magnitude.h"

namespace halvex::mp_fused {

namespace {

using W = std::uint64_t;

#define HALVEX_INLINE inline __attribute__((always_inline))
#define HALVEX_LAMBDA __attribute__((always_inline))

// A three-word column accumulator. A column sums at most 2n + 2 products
// of two words, so the top word stays small.
struct TAcc {
  W c0 = 0, c1 = 0, c2 = 0;
};

// acc += a b. Each step is one asm block, so no flag lives across blocks.
template <bool Mulx>
HALVEX_INLINE void Mac(TAcc& acc, W a, W b) noexcept {
#if defined(__x86_64__)
  W lo, hi;
  if constexpr (Mulx) {
    asm("mulx %[b], %[lo], %[hi]\n\t"
        "add %[lo], %[c0]\n\t"
        "adc %[hi], %[c1]\n\t"
        "adc $0, %[c2]"
        : [c0] "+r"(acc.c0), [c1] "+r"(acc.c1), [c2] "+r"(acc.c2), [lo] "=&r"(lo), [hi] "=&r"(hi)
        : "d"(a), [b] "rm"(b)
        : "cc");
  } else {
    asm("mulq %[b]\n\t"
        "add %%rax, %[c0]\n\t"
        "adc %%rdx, %[c1]\n\t"
        "adc $0, %[c2]"
        : [c0] "+r"(acc.c0), [c1] "+r"(acc.c1), [c2] "+r"(acc.c2), "=a"(lo), "=&d"(hi)
        : "a"(a), [b] "rm"(b)
        : "cc");
  }
#else
  using mp_kernels::u128;
  const u128 p = u128(a) * b;
  u128 sum = (u128(acc.c1) << 64 | acc.c0);
  acc.c2 += __builtin_add_overflow(sum, p, &sum);
  acc.c0 = static_cast<W>(sum);
  acc.c1 = static_cast<W>(sum >> 64);
#endif
}

// acc = 2 acc.
HALVEX_INLINE void Double(TAcc& acc) noexcept {
#if defined(__x86_64__)
  asm("add %[c0], %[c0]\n\t"
      "adc %[c1], %[c1]\n\t"
      "adc %[c2], %[c2]"
      : [c0] "+r"(acc.c0), [c1] "+r"(acc.c1), [c2] "+r"(acc.c2)
      :
      : "cc");
#else
  acc.c2 = (acc.c2 << 1) | (acc.c1 >> 63);
  acc.c1 = (acc.c1 << 1) | (acc.c0 >> 63);
  acc.c0 <<= 1;
#endif
}

// acc += other.
HALVEX_INLINE void Add(TAcc& acc, const TAcc& other) noexcept {
#if defined(__x86_64__)
  // c0 and c1 change before o1 and o2 are read: early-clobbered, so no
  // input shares their registers.
  asm("add %[o0], %[c0]\n\t"
      "adc %[o1], %[c1]\n\t"
      "adc %[o2], %[c2]"
      : [c0] "+&r"(acc.c0), [c1] "+&r"(acc.c1), [c2] "+r"(acc.c2)
      : [o0] "r"(other.c0), [o1] "r"(other.c1), [o2] "r"(other.c2)
      : "cc");
#else
  W c = __builtin_add_overflow(acc.c0, other.c0, &acc.c0);
  W c1 = __builtin_add_overflow(acc.c1, other.c1, &acc.c1);
  c1 += __builtin_add_overflow(acc.c1, c, &acc.c1);
  acc.c2 += other.c2 + c1;
#endif
}

// Moves the accumulator one word down.
HALVEX_INLINE void Shift(TAcc& acc) noexcept {
  acc.c0 = acc.c1;
  acc.c1 = acc.c2;
  acc.c2 = 0;
}

// Sanitizer builds keep the loops: instrumenting the unrolled code takes
// the compiler many minutes, and the loops do the same arithmetic.
#if defined(__SANITIZE_ADDRESS__)
#define HALVEX_FUSED_UNROLL 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HALVEX_FUSED_UNROLL 0
#endif
#endif
#ifndef HALVEX_FUSED_UNROLL
#define HALVEX_FUSED_UNROLL 1
#endif

// f(i) for i in [lo, hi), fully unrolled (the bounds are compile-time
// constants once the enclosing loops have unrolled).
template <class F>
HALVEX_INLINE void For(std::size_t lo, std::size_t hi, F&& f) noexcept {
#if HALVEX_FUSED_UNROLL
#pragma GCC unroll 64
#endif
  for (std::size_t i = lo; i < hi; ++i) f(i);
}

// The remaining words form out (n limbs) plus a top bit; the value is
// below 2M, so one subtraction of M brings it below M. The subtraction is
// always computed and kept by a mask, so secret operands (the private
// operations use these products too) do not steer a branch. tmp is n
// words of scratch.
HALVEX_INLINE void Finish(W* out, const W* M, std::size_t n, W top, W* tmp) noexcept {
  mp_ct::CondSub(out, out, top, M, tmp, n);
}

// N is the limb count; every loop bound is a compile-time constant, so the
// whole product unrolls.
// Column col < n adds x[i] y[col - i] and q[i] M[col - i] for i < col,
// then x[col] y[0], picks q[col] so the low word cancels against
// q[col] M[0], and shifts; columns from n on emit one result limb each.
// Column col reads x and y only at indices above col - n, so out may alias
// them.
template <std::size_t N, bool Mulx>
HALVEX_INLINE void MulBody(W* out, const W* x, const W* y, const W* M, W k, W* q) noexcept {
  constexpr std::size_t n = N;
  TAcc acc;
  For(0, n, [&](std::size_t col) HALVEX_LAMBDA {
    For(0, col, [&](std::size_t i) HALVEX_LAMBDA {
      Mac<Mulx>(acc, x[i], y[col - i]);
      Mac<Mulx>(acc, q[i], M[col - i]);
    });
    Mac<Mulx>(acc, x[col], y[0]);
    const W digit = acc.c0 * k;
    q[col] = digit;
    Mac<Mulx>(acc, digit, M[0]);
    Shift(acc);
  });
  For(n, 2 * n - 1, [&](std::size_t col) HALVEX_LAMBDA {
    For(col - n + 1, n, [&](std::size_t i) HALVEX_LAMBDA {
      Mac<Mulx>(acc, x[i], y[col - i]);
      Mac<Mulx>(acc, q[i], M[col - i]);
    });
    out[col - n] = acc.c0;
    Shift(acc);
  });
  out[n - 1] = acc.c0;
  Finish(out, M, n, acc.c1, q);
  mp_internal::ZeroSecret(q, n * sizeof(W));
}

// The square: each column's pairs x[i] x[col - i] with i < col - i once,
// doubled, plus the diagonal x[col/2]^2 of an even column.
template <bool Mulx>
HALVEX_INLINE void SquareTerms(TAcc& acc, const W* x, std::size_t col, std::size_t lo,
                               std::size_t n) noexcept {
  TAcc pairs;
  For(lo, (col + 1) / 2, [&](std::size_t i) HALVEX_LAMBDA { Mac<Mulx>(pairs, x[i], x[col - i]); });
  Double(pairs);
  if (col % 2 == 0 && col / 2 < n) Mac<Mulx>(pairs, x[col / 2], x[col / 2]);
  Add(acc, pairs);
}

template <std::size_t N, bool Mulx>
HALVEX_INLINE void SqrBody(W* out, const W* x, const W* M, W k, W* q) noexcept {
  constexpr std::size_t n = N;
  TAcc acc;
  For(0, n, [&](std::size_t col) HALVEX_LAMBDA {
    SquareTerms<Mulx>(acc, x, col, 0, n);
    For(0, col, [&](std::size_t i) HALVEX_LAMBDA { Mac<Mulx>(acc, q[i], M[col - i]); });
    const W digit = acc.c0 * k;
    q[col] = digit;
    Mac<Mulx>(acc, digit, M[0]);
    Shift(acc);
  });
  For(n, 2 * n - 1, [&](std::size_t col) HALVEX_LAMBDA {
    SquareTerms<Mulx>(acc, x, col, col - n + 1, n);
    For(col - n + 1, n, [&](std::size_t i) HALVEX_LAMBDA { Mac<Mulx>(acc, q[i], M[col - i]); });
    out[col - n] = acc.c0;
    Shift(acc);
  });
  out[n - 1] = acc.c0;
  Finish(out, M, n, acc.c1, q);
  mp_internal::ZeroSecret(q, n * sizeof(W));
}

template <bool Mulx>
HALVEX_INLINE void Mul(W* out, const W* x, const W* y, const W* M, W k, std::size_t n,
                       W* q) noexcept {
  if (n == 16)
    MulBody<16, Mulx>(out, x, y, M, k, q);
  else
    MulBody<8, Mulx>(out, x, y, M, k, q);
}

template <bool Mulx>
HALVEX_INLINE void Sqr(W* out, const W* x, const W* M, W k, std::size_t n, W* q) noexcept {
  if (n == 16)
    SqrBody<16, Mulx>(out, x, M, k, q);
  else
    SqrBody<8, Mulx>(out, x, M, k, q);
}

}  // namespace

void MontMul(W* out, const W* x, const W* y, const W* M, W k, std::size_t n, W* q) noexcept {
  Mul<false>(out, x, y, M, k, n, q);
}

void MontSqr(W* out, const W* x, const W* M, W k, std::size_t n, W* q) noexcept {
  Sqr<false>(out, x, M, k, n, q);
}

#if defined(__x86_64__)
__attribute__((target("bmi2"))) void MontMulBmi2(W* out, const W* x, const W* y, const W* M, W k,
                                                 std::size_t n, W* q) noexcept {
  Mul<true>(out, x, y, M, k, n, q);
}

__attribute__((target("bmi2"))) void MontSqrBmi2(W* out, const W* x, const W* M, W k, std::size_t n,
                                                 W* q) noexcept {
  Sqr<true>(out, x, M, k, n, q);
}
#else
void MontMulBmi2(W* out, const W* x, const W* y, const W* M, W k, std::size_t n, W* q) noexcept {
  MontMul(out, x, y, M, k, n, q);
}

void MontSqrBmi2(W* out, const W* x, const W* M, W k, std::size_t n, W* q) noexcept {
  MontSqr(out, x, M, k, n, q);
}
#endif

#undef HALVEX_INLINE
#undef HALVEX_LAMBDA
#undef HALVEX_FUSED_UNROLL

}  // namespace halvex::mp_fused
