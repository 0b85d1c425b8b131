// The three limb-product policies of the Montgomery engine and the general
// multiplication (see mp_montgomery.h). Internal to toolkit/mp.
//
// Portable32 follows the engine's 32-bit design: unrolled products for 4
// and 6 limbs, 8/12/16 as one Karatsuba level over 4/6/8, 17 as the
// 16-limb product plus one row and column, separate squarings for 4, 8, 16
// and 17, and Karatsuba above. Wide64 and Wide64Adx use 64-bit limbs with
// the schoolbook product below kWideKaratsuba limbs and Karatsuba above;
// Wide64Adx's row primitive uses mulx/adcx/adox (x86/mp_adx_rows.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "toolkit/mp/int/internal/mp_karatsuba.h"
#include "toolkit/mp/int/internal/mp_limb_kernels.h"
#if defined(__x86_64__)
#include "toolkit/mp/int/x86/mp_adx_rows.h"
#endif

namespace halvex::mp_kernels {

inline constexpr std::size_t kWideKaratsuba = 64;

template <class Policy>
inline void PolicySchoolMul(typename Policy::W* r, const typename Policy::W* a,
                            const typename Policy::W* b, std::size_t n) noexcept {
  r[n] = MulWordN(r, a, n, b[0]);
  for (std::size_t j = 1; j < n; ++j) r[n + j] = Policy::AddMul(r + j, a, n, b[j]);
}

// r[0..2n) = 2 r + the squares a[i]^2 at limb 2i: the last step of a
// schoolbook square, whose rows left the off-diagonal sum in r.
template <class W>
inline void DoubleAddSquares(W* r, const W* a, std::size_t n) noexcept {
  W top = 0;
  for (std::size_t i = 0; i < 2 * n; ++i) {
    const W v = r[i];
    r[i] = (v << 1) | top;
    top = v >> (kBits<W> - 1);
  }
  W carry = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const DW<W> sq = DW<W>(a[i]) * a[i];
    const DW<W> lo = DW<W>(r[2 * i]) + static_cast<W>(sq) + carry;
    r[2 * i] = static_cast<W>(lo);
    const DW<W> hi =
        DW<W>(r[2 * i + 1]) + static_cast<W>(sq >> kBits<W>) + static_cast<W>(lo >> kBits<W>);
    r[2 * i + 1] = static_cast<W>(hi);
    carry = static_cast<W>(hi >> kBits<W>);
  }
}

// The off-diagonal products once (row i adds a[i] a[i+1..n) at limb
// 2i + 1), then the policy doubles them and adds the squares.
template <class Policy>
inline void PolicySchoolSqr(typename Policy::W* r, const typename Policy::W* a,
                            std::size_t n) noexcept {
  for (std::size_t i = 0; i < 2 * n; ++i) r[i] = 0;
  for (std::size_t i = 0; i + 1 < n; ++i)
    r[i + n] = Policy::AddMul(r + 2 * i + 1, a + i + 1, n - i - 1, a[i]);
  Policy::DoubleAddSquares(r, a, n);
}

// Fully unrolled N x N product of 32-bit limbs.
template <std::size_t N>
inline void MulFixed32(std::uint32_t* r, const std::uint32_t* a, const std::uint32_t* b) noexcept {
  std::uint32_t carry = 0;
#pragma GCC unroll 32
  for (std::size_t i = 0; i < N; ++i) {
    const std::uint64_t p = std::uint64_t(a[i]) * b[0] + carry;
    r[i] = static_cast<std::uint32_t>(p);
    carry = static_cast<std::uint32_t>(p >> 32);
  }
  r[N] = carry;
#pragma GCC unroll 32
  for (std::size_t j = 1; j < N; ++j) {
    carry = 0;
#pragma GCC unroll 32
    for (std::size_t i = 0; i < N; ++i) {
      const std::uint64_t p = std::uint64_t(a[i]) * b[j] + r[i + j] + carry;
      r[i + j] = static_cast<std::uint32_t>(p);
      carry = static_cast<std::uint32_t>(p >> 32);
    }
    r[N + j] = carry;
  }
}

// Fully unrolled square of N 32-bit limbs.
template <std::size_t N>
inline void SqrFixed32(std::uint32_t* r, const std::uint32_t* a) noexcept {
#pragma GCC unroll 64
  for (std::size_t i = 0; i < 2 * N; ++i) r[i] = 0;
#pragma GCC unroll 32
  for (std::size_t i = 0; i + 1 < N; ++i) {
    std::uint32_t carry = 0;
#pragma GCC unroll 32
    for (std::size_t j = i + 1; j < N; ++j) {
      const std::uint64_t p = std::uint64_t(a[j]) * a[i] + r[i + j] + carry;
      r[i + j] = static_cast<std::uint32_t>(p);
      carry = static_cast<std::uint32_t>(p >> 32);
    }
    r[i + N] = carry;
  }
  std::uint32_t top = 0;
#pragma GCC unroll 64
  for (std::size_t i = 0; i < 2 * N; ++i) {
    const std::uint32_t v = r[i];
    r[i] = (v << 1) | top;
    top = v >> 31;
  }
  std::uint32_t carry = 0;
#pragma GCC unroll 32
  for (std::size_t i = 0; i < N; ++i) {
    const std::uint64_t sq = std::uint64_t(a[i]) * a[i];
    const std::uint64_t lo = std::uint64_t(r[2 * i]) + static_cast<std::uint32_t>(sq) + carry;
    r[2 * i] = static_cast<std::uint32_t>(lo);
    const std::uint64_t hi = std::uint64_t(r[2 * i + 1]) + (sq >> 32) + (lo >> 32);
    r[2 * i + 1] = static_cast<std::uint32_t>(hi);
    carry = static_cast<std::uint32_t>(hi >> 32);
  }
}

struct Portable32 {
  using W = std::uint32_t;
  static W AddMul(W* r, const W* a, std::size_t n, W w) noexcept { return AddMulN(r, a, n, w); }
  static void DoubleAddSquares(W* r, const W* a, std::size_t n) noexcept {
    mp_kernels::DoubleAddSquares(r, a, n);
  }
  static bool MulBase(W* r, const W* a, const W* b, std::size_t n) noexcept;
  static bool SqrBase(W* r, const W* a, std::size_t n) noexcept;
};

inline bool IsKaratsubaLength32(std::size_t n) noexcept {
  // 8, 12, 16 and 24, 32, 48, 64, ... (2^k and 3 * 2^k from 8 up)
  if (n < 8) return false;
  while (n % 2 == 0) n /= 2;
  return n == 1 || n == 3;
}

inline bool Portable32::MulBase(W* r, const W* a, const W* b, std::size_t n) noexcept {
  switch (n) {
    case 4: MulFixed32<4>(r, a, b); return true;
    case 6: MulFixed32<6>(r, a, b); return true;
    case 17: {
      W scratch[96];
      Karatsuba<Portable32>::Mul(r, a, b, 16, scratch);
      r[32] = r[33] = 0;
      W c = AddMulN(r + 16, b, 17, a[16]);  // a16 * b, all 17 limbs
      AddWordN(r + 33, 1, c);
      c = AddMulN(r + 16, a, 16, b[16]);  // b16 * a', 16 limbs
      AddWordN(r + 32, 2, c);
      return true;
    }
    default:
      if (IsKaratsubaLength32(n)) return false;
      PolicySchoolMul<Portable32>(r, a, b, n);
      return true;
  }
}

inline bool Portable32::SqrBase(W* r, const W* a, std::size_t n) noexcept {
  switch (n) {
    case 4: SqrFixed32<4>(r, a); return true;
    case 6: MulFixed32<6>(r, a, a); return true;
    case 17: {
      W scratch[96];
      Karatsuba<Portable32>::Sqr(r, a, 16, scratch);
      r[32] = r[33] = 0;
      // + 2 a16 a' B^16 + a16^2 B^32
      W c = AddMulN(r + 16, a, 16, a[16]);
      AddWordN(r + 32, 2, c);
      c = AddMulN(r + 16, a, 17, a[16]);
      AddWordN(r + 33, 1, c);
      return true;
    }
    default:
      if (IsKaratsubaLength32(n)) return false;
      PolicySchoolSqr<Portable32>(r, a, n);
      return true;
  }
}

struct Wide64 {
  using W = std::uint64_t;
  static W AddMul(W* r, const W* a, std::size_t n, W w) noexcept { return AddMulN(r, a, n, w); }
  static void DoubleAddSquares(W* r, const W* a, std::size_t n) noexcept {
    mp_kernels::DoubleAddSquares(r, a, n);
  }
  static bool MulBase(W* r, const W* a, const W* b, std::size_t n) noexcept {
    if (n >= kWideKaratsuba) return false;
    PolicySchoolMul<Wide64>(r, a, b, n);
    return true;
  }
  static bool SqrBase(W* r, const W* a, std::size_t n) noexcept {
    if (n >= kWideKaratsuba) return false;
    PolicySchoolSqr<Wide64>(r, a, n);
    return true;
  }
};

#if defined(__x86_64__)
// AddMulAdx and DoubleAddSquaresAdx: x86/mp_adx_rows.h.
inline constexpr bool kHaveAdxKernel = true;
#else
inline constexpr bool kHaveAdxKernel = false;
inline std::uint64_t AddMulAdx(std::uint64_t* r, const std::uint64_t* a, std::size_t n,
                               std::uint64_t w) noexcept {
  return AddMulN(r, a, n, w);
}
inline void DoubleAddSquaresAdx(std::uint64_t* r, const std::uint64_t* a, std::size_t n) noexcept {
  DoubleAddSquares(r, a, n);
}
#endif

struct Wide64Adx {
  using W = std::uint64_t;
  static W AddMul(W* r, const W* a, std::size_t n, W w) noexcept { return AddMulAdx(r, a, n, w); }
  static void DoubleAddSquares(W* r, const W* a, std::size_t n) noexcept {
    DoubleAddSquaresAdx(r, a, n);
  }
  static bool MulBase(W* r, const W* a, const W* b, std::size_t n) noexcept {
    if (n >= kWideKaratsuba) return false;
    PolicySchoolMul<Wide64Adx>(r, a, b, n);
    return true;
  }
  static bool SqrBase(W* r, const W* a, std::size_t n) noexcept {
    if (n >= kWideKaratsuba) return false;
    PolicySchoolSqr<Wide64Adx>(r, a, n);
    return true;
  }
};

}  // namespace halvex::mp_kernels
