// Radix 2^52 Montgomery exponentiation on AVX-512 IFMA (see mp_mont_ifma.h).
#include "toolkit/mp/int/x86/mp_mont_ifma.h"

#include "toolkit/mp/int/internal/mp_constant_cache.h"
#include "toolkit/mp/int/internal/mp_ct_mont.h"
#include "toolkit/mp/int/internal/mp_limb_kernels.h"
#include "toolkit/mp/int/internal/mp_montgomery.h"
#include "toolkit/mp/int/internal/mp_window.h"
#include "toolkit/mp/int/mp_arith.h"
#include "toolkit/mp/int/mp_expmod.h"
#include "toolkit/mp/internal/mp_magnitude.h"
#include "toolkit/util/cpu.h"

#if defined(__x86_64__)
// g++ 12 reports the intrinsics' deliberately undefined pass-through
// operands (_mm512_undefined_epi32) as uninitialised once inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#define HALVEX_IFMA_KERNEL 1
#define HALVEX_IFMA_TARGET __attribute__((target("avx512f,avx512vl,avx512ifma")))
#else
#define HALVEX_IFMA_KERNEL 0
#endif

namespace halvex::mp_ifma {

namespace {

using u64 = std::uint64_t;
using u128 = unsigned __int128;

#if HALVEX_IFMA_KERNEL

constexpr u64 kMask = (u64{1} << 52) - 1;

// 52-bit digits of a 64-bit limb array (n64 limbs), zero padded to `words`.
void ToDigits(u64* digits, std::size_t words, const u64* limbs, std::size_t n64) noexcept {
  for (std::size_t j = 0; j < words; ++j) {
    const std::size_t bit = 52 * j, limb = bit / 64;
    const unsigned shift = bit % 64;
    u64 v = 0;
    if (limb < n64) {
      v = limbs[limb] >> shift;
      if (shift > 12 && limb + 1 < n64) v |= limbs[limb + 1] << (64 - shift);
    }
    digits[j] = v & kMask;
  }
}

// 64-bit limbs (n64) of a value held in normalised 52-bit digits.
void FromDigits(u64* limbs, std::size_t n64, const u64* digits, std::size_t d) noexcept {
  for (std::size_t i = 0; i < n64; ++i) limbs[i] = 0;
  for (std::size_t j = 0; j < d; ++j) {
    const std::size_t bit = 52 * j, limb = bit / 64;
    const unsigned shift = bit % 64;
    if (limb < n64) limbs[limb] |= digits[j] << shift;
    if (shift > 12 && limb + 1 < n64) limbs[limb + 1] |= digits[j] >> (64 - shift);
  }
}

// out = x y / 2^(52 D) + (0 or M), below 2M for x, y below 2M: D digits
// each, normalised. out may alias x or y (it is written last).
template <std::size_t D>
HALVEX_IFMA_TARGET void AlmostMontMul(u64* out, const u64* x, const u64* y, const u64* m,
                                      u64 k0) noexcept {
  constexpr std::size_t NR = (D + 7) / 8;
  __m512i X[NR], M[NR], V[NR];
#pragma GCC unroll 16
  for (std::size_t r = 0; r < NR; ++r) {
    X[r] = _mm512_loadu_si512(x + 8 * r);
    M[r] = _mm512_loadu_si512(m + 8 * r);
    V[r] = _mm512_setzero_si512();
  }
  const __m512i zero = _mm512_setzero_si512();
  const u64 x0 = x[0], m0 = m[0], m1 = m[1];
  // V holds the lanes with the low halves of x y[i] already added (they
  // need no q), so each digit's step on V is one product (M q), the shift
  // and one addition; the other three products of the step go into a
  // fresh register W beside it. s0 follows the exact value of the lowest
  // lane (the vector's lowest lane lacks the carries shifted out of the
  // lane below, which only s0 receives), so q never waits for the vector.
  const __m512i Y0 = _mm512_set1_epi64(static_cast<long long>(y[0]));
#pragma GCC unroll 16
  for (std::size_t r = 0; r < NR; ++r) V[r] = _mm512_madd52lo_epu64(zero, X[r], Y0);
  u64 s0 = 0;
  for (std::size_t i = 0; i < D; ++i) {
    const u64 yi = y[i];
    const u64 next = i + 1 < D ? y[i + 1] : 0;
    // Lane 1 (with lo52(x1 y[i])): after the shift it is the lowest lane.
    const u64 lane1 = static_cast<u64>(_mm_extract_epi64(_mm512_castsi512_si128(V[0]), 1));
    const u128 px0 = u128{x0} * yi;
    const u64 u = s0 + (static_cast<u64>(px0) & kMask);
    const u64 q = (u * k0) & kMask;
    // u + lo52(m0 q) is a multiple of 2^52: the carry out of the lowest lane.
    const u64 carry = (u >> 52) + ((u & kMask) != 0);
    const u64 pm0hi = static_cast<u64>((u128{m0} * q) >> 52);
    s0 = lane1 + ((m1 * q) & kMask) + static_cast<u64>(px0 >> 52) + pm0hi + carry;
    const __m512i Y = _mm512_set1_epi64(static_cast<long long>(yi));
    const __m512i N = _mm512_set1_epi64(static_cast<long long>(next));
    const __m512i Q = _mm512_set1_epi64(static_cast<long long>(q));
    __m512i W[NR];
#pragma GCC unroll 16
    for (std::size_t r = 0; r < NR; ++r) {
      W[r] = _mm512_madd52lo_epu64(zero, X[r], N);
      W[r] = _mm512_madd52hi_epu64(W[r], X[r], Y);
      W[r] = _mm512_madd52hi_epu64(W[r], M[r], Q);
      V[r] = _mm512_madd52lo_epu64(V[r], M[r], Q);
    }
#pragma GCC unroll 16
    for (std::size_t r = 0; r + 1 < NR; ++r) V[r] = _mm512_alignr_epi64(V[r + 1], V[r], 1);
    V[NR - 1] = _mm512_alignr_epi64(zero, V[NR - 1], 1);
#pragma GCC unroll 16
    for (std::size_t r = 0; r < NR; ++r) V[r] = _mm512_add_epi64(V[r], W[r]);
  }
  V[0] = _mm512_mask_set1_epi64(V[0], 1, static_cast<long long>(s0));
  // Normalise: one round moves each lane's excess up a lane, leaving every
  // lane below 2^53; the carries still pending are single bits, resolved
  // at once from the generate (lane > mask) and propagate (lane == mask)
  // masks by one integer addition.
  const __m512i mask = _mm512_set1_epi64(static_cast<long long>(kMask));
  __m512i C[NR];
#pragma GCC unroll 16
  for (std::size_t r = 0; r < NR; ++r) {
    C[r] = _mm512_srli_epi64(V[r], 52);
    V[r] = _mm512_and_si512(V[r], mask);
  }
  V[0] = _mm512_add_epi64(V[0], _mm512_alignr_epi64(C[0], zero, 7));
#pragma GCC unroll 16
  for (std::size_t r = 1; r < NR; ++r)
    V[r] = _mm512_add_epi64(V[r], _mm512_alignr_epi64(C[r], C[r - 1], 7));
  // One bit a lane, up to 128 lanes (80 for 4096 bits).
  static_assert(NR <= 16);
  u128 generate = 0, propagate = 0;
#pragma GCC unroll 16
  for (std::size_t r = 0; r < NR; ++r) {
    generate |= u128{_mm512_cmpgt_epu64_mask(V[r], mask)} << (8 * r);
    propagate |= u128{_mm512_cmpeq_epu64_mask(V[r], mask)} << (8 * r);
  }
  const u128 carries = ((generate << 1) + propagate) ^ propagate;
  const __m512i one = _mm512_set1_epi64(1);
#pragma GCC unroll 16
  for (std::size_t r = 0; r < NR; ++r) {
    const __mmask8 in = static_cast<__mmask8>(carries >> (8 * r));
    V[r] = _mm512_and_si512(_mm512_mask_add_epi64(V[r], in, V[r], one), mask);
    _mm512_storeu_si512(out + 8 * r, V[r]);
  }
}

// The exponentiation for D digits (padded to P = 8 ceil(D / 8) words).
template <std::size_t D>
class TIfmaExp {
 public:
  static constexpr std::size_t P = (D + 7) / 8 * 8;

  static std::size_t Words(std::size_t n64, std::size_t entries) noexcept {
    return P * (5 + entries) + 2 * n64;
  }

  TIfmaExp(PMPInteger Modulus, std::size_t n64, std::size_t entries, u64* words, bool UseCache)
      : FN64(n64), FEntries(entries) {
    FM = words;
    words += P;
    FR2 = words;
    words += P;
    FBase = words;
    words += P;
    FAcc = words;
    words += P;
    FOne = words;
    words += P;
    FTable = words;
    words += P * FEntries;
    FLimbs = words;
    words += FN64;
    FLimbsM = words;
    mp_internal::LoadWords<u64>(FLimbsM, FN64, Modulus);
    ToDigits(FM, P, FLimbsM, FN64);
    FOne[0] = 1;
    constexpr std::uint32_t kTag = 2u << 24 | D;
    if (const std::vector<u64>* blob = UseCache ? mp_cache::Find(kTag, Modulus) : nullptr) {
      FK0 = (*blob)[0];
      for (std::size_t i = 0; i < P; ++i) FR2[i] = (*blob)[1 + i];
      return;
    }
    Constants(Modulus);
    if (!UseCache) return;
    std::vector<u64> blob(1 + P);
    blob[0] = FK0;
    for (std::size_t i = 0; i < P; ++i) blob[1 + i] = FR2[i];
    mp_cache::Store(kTag, Modulus, std::move(blob));
  }

  // k0 and R^2 mod M in digits.
  void Constants(PMPInteger Modulus) {
    // k0 = -M^-1 mod 2^52, from the 32-bit inverse by one Newton step.
    const std::uint32_t k32 = MPWordInverse(static_cast<std::uint32_t>(FLimbsM[0]));
    u64 inv = static_cast<std::uint32_t>(0u - k32);  // M^-1 mod 2^32
    inv *= 2 - FLimbsM[0] * inv;
    FK0 = (0 - inv) & kMask;
    MPInt r(IntToMPInt(1)), r2;
    MPShl(r, static_cast<std::uint32_t>(52 * D));
    MPMod(r, Modulus);
    MPMulMod2(r, r, Modulus, r2.ref());
    mp_internal::LoadWords<u64>(FLimbs, FN64, r2);
    ToDigits(FR2, P, FLimbs, FN64);
  }

  void Mul(u64* out, const u64* x, const u64* y) noexcept { AlmostMontMul<D>(out, x, y, FM, FK0); }

  void Run(PMPInteger Base, PMPInteger Exponent, unsigned Width) {
    mp_internal::LoadWords<u64>(FLimbs, FN64, Base);
    ToDigits(FBase, P, FLimbs, FN64);
    Mul(FTable, FBase, FR2);  // base R, below 2M
    if (FEntries > 1) {
      Mul(FBase, FTable, FTable);  // base^2 R, for the odd powers
      for (std::size_t j = 1; j < FEntries; ++j) Mul(FTable + j * P, FTable + (j - 1) * P, FBase);
    }
    // The accumulator starts at R (mod M): one as R^2 / R.
    Mul(FAcc, FOne, FR2);
    mp_window::Scan(
        Exponent, Width, [this] { Mul(FAcc, FAcc, FAcc); },
        [this](std::uint32_t j) { Mul(FAcc, FAcc, FTable + std::size_t{j} * P); });
    Mul(FAcc, FAcc, FOne);  // out of Montgomery form: at most M
  }

  // The result, reduced below M, as 32-bit limbs.
  void Result(std::uint32_t* out, std::size_t n32) noexcept {
    FromDigits(FLimbs, FN64, FAcc, D);
    if (mp_kernels::CmpN(FLimbs, FLimbsM, FN64) >= 0)
      mp_kernels::SubN(FLimbs, FLimbs, FLimbsM, FN64);
    mp_internal::UnpackWords(out, n32, FLimbs);
  }

 private:
  std::size_t FN64, FEntries;
  u64 FK0 = 0;
  u64 *FM, *FR2, *FBase, *FAcc, *FOne, *FTable, *FLimbs, *FLimbsM;
};

template <std::size_t D>
void Run(PMPInteger Base, PMPInteger Exponent, PMPInteger Modulus, unsigned Width,
         std::uint32_t* out, std::uint32_t n32, TMontWorkspace& Workspace, bool UseCache) {
  const std::size_t n64 = (n32 + 1) / 2, entries = std::size_t{1} << (Width - 1);
  TIfmaExp<D> exp(Modulus, n64, entries, Workspace.Reserve(TIfmaExp<D>::Words(n64, entries)),
                  UseCache);
  exp.Run(Base, Exponent, Width);
  exp.Result(out, n32);
}

// out = table[index] for entries of P words each (P a multiple of 8),
// reading every entry: a masked move per entry, the mask from a compare.
template <std::size_t P>
HALVEX_IFMA_TARGET void SelectDigits(u64* out, const u64* table, std::size_t entries,
                                     u64 index) noexcept {
  constexpr std::size_t NR = P / 8;
  __m512i V[NR];
#pragma GCC unroll 16
  for (std::size_t r = 0; r < NR; ++r) V[r] = _mm512_setzero_si512();
  const __m512i want = _mm512_set1_epi64(static_cast<long long>(index));
  for (std::size_t e = 0; e < entries; ++e) {
    const __mmask8 hit =
        _mm512_cmpeq_epi64_mask(_mm512_set1_epi64(static_cast<long long>(e)), want);
#pragma GCC unroll 16
    for (std::size_t r = 0; r < NR; ++r)
      V[r] = _mm512_mask_mov_epi64(V[r], hit, _mm512_loadu_si512(table + e * P + 8 * r));
  }
#pragma GCC unroll 16
  for (std::size_t r = 0; r < NR; ++r) _mm512_storeu_si512(out + 8 * r, V[r]);
}

// The fixed-window exponentiation on D digits.
template <std::size_t D>
void SecretExp(const u64* base, const u64* e, std::size_t ne, const u64* m, std::size_t n64, u64 k0,
               const u64* r2, u64* out, TMontWorkspace& Workspace) {
  constexpr std::size_t P = (D + 7) / 8 * 8;
  const std::size_t bits = 64 * ne;
  const unsigned w = mp_ct::CtWindowWidth(bits);
  const std::size_t entries = std::size_t{1} << w;
  u64* words = Workspace.Reserve(P * (5 + entries) + 2 * n64);
  u64 *M = words, *R2 = M + P, *X = R2 + P, *Acc = X + P, *One = Acc + P, *T = One + P;
  u64 *limbs = T + P * entries, *tmp = limbs + n64;
  ToDigits(M, P, m, n64);
  ToDigits(R2, P, r2, n64);
  ToDigits(X, P, base, n64);
  One[0] = 1;
  // T[0] = R (the form of 1), T[1] = base R, T[j] = base^j R; all below 2M.
  AlmostMontMul<D>(T, One, R2, M, k0);
  AlmostMontMul<D>(T + P, X, R2, M, k0);
  for (std::size_t j = 2; j < entries; ++j)
    AlmostMontMul<D>(T + j * P, T + (j - 1) * P, T + P, M, k0);
  const std::size_t windows = (bits + w - 1) / w;
  SelectDigits<P>(Acc, T, entries, mp_ct::ExponentDigit(e, ne, (windows - 1) * w, w));
  for (std::size_t i = windows - 1; i-- > 0;) {
    for (unsigned s = 0; s < w; ++s) AlmostMontMul<D>(Acc, Acc, Acc, M, k0);
    SelectDigits<P>(X, T, entries, mp_ct::ExponentDigit(e, ne, i * w, w));
    AlmostMontMul<D>(Acc, Acc, X, M, k0);
  }
  AlmostMontMul<D>(Acc, Acc, One, M, k0);  // out of Montgomery form: at most M
  FromDigits(limbs, n64, Acc, D);
  mp_ct::CondSub(out, limbs, u64{0}, m, tmp, n64);
}

#endif  // HALVEX_IFMA_KERNEL

// Zeroes the workspace when the call ends, on every path.
class TWiper {
 public:
  explicit TWiper(TMontWorkspace& w) : FW(w) {}
  TWiper(const TWiper&) = delete;
  TWiper& operator=(const TWiper&) = delete;
  ~TWiper() { FW.Wipe(); }

 private:
  TMontWorkspace& FW;
};

}  // namespace

bool CpuReady() noexcept {
  return HALVEX_IFMA_KERNEL && CpuHas(CpuFeature::AVX512F) && CpuHas(CpuFeature::AVX512VL) &&
         CpuHas(CpuFeature::AVX512IFMA);
}

bool Serves(std::uint32_t n32) noexcept {
  const std::uint32_t n64 = (n32 + 1) / 2;
  return n64 == 16 || n64 == 24 || n64 == 32 || n64 == 48 || n64 == 64;
}

std::size_t Digits(std::size_t n64) noexcept {
  switch (n64) {
    case 16: return 20;
    case 24: return 30;
    case 32: return 40;
    case 48: return 60;
    case 64: return 80;
    default: return 0;
  }
}

void ExpModSecret(const std::uint64_t* Base, const std::uint64_t* Exponent, std::size_t ExpWords,
                  const std::uint64_t* Modulus, std::size_t n64, std::uint64_t K0,
                  const std::uint64_t* R2, std::uint64_t* Out, TMontWorkspace& Workspace) {
  TWiper wiper(Workspace);
#if HALVEX_IFMA_KERNEL
  switch (n64) {
    case 16: SecretExp<20>(Base, Exponent, ExpWords, Modulus, n64, K0, R2, Out, Workspace); return;
    case 24: SecretExp<30>(Base, Exponent, ExpWords, Modulus, n64, K0, R2, Out, Workspace); return;
    case 32: SecretExp<40>(Base, Exponent, ExpWords, Modulus, n64, K0, R2, Out, Workspace); return;
    case 48: SecretExp<60>(Base, Exponent, ExpWords, Modulus, n64, K0, R2, Out, Workspace); return;
    case 64: SecretExp<80>(Base, Exponent, ExpWords, Modulus, n64, K0, R2, Out, Workspace); return;
    default: return;
  }
#else
  (void)Base, (void)Exponent, (void)ExpWords, (void)Modulus, (void)n64, (void)K0, (void)R2,
      (void)Out;
#endif
}

void ExpMod(PMPInteger Base, PMPInteger Exponent, PMPInteger Modulus, unsigned Width,
            std::uint32_t* out, std::uint32_t n32, TMontWorkspace& Workspace, bool UseCache) {
  TWiper wiper(Workspace);
#if HALVEX_IFMA_KERNEL
  // d digits hold 52 d bits, at least two more than the modulus: R > 4M.
  switch ((n32 + 1) / 2) {
    case 16: Run<20>(Base, Exponent, Modulus, Width, out, n32, Workspace, UseCache); return;
    case 24: Run<30>(Base, Exponent, Modulus, Width, out, n32, Workspace, UseCache); return;
    case 32: Run<40>(Base, Exponent, Modulus, Width, out, n32, Workspace, UseCache); return;
    case 48: Run<60>(Base, Exponent, Modulus, Width, out, n32, Workspace, UseCache); return;
    case 64: Run<80>(Base, Exponent, Modulus, Width, out, n32, Workspace, UseCache); return;
    default: return;
  }
#else
  (void)Base, (void)Exponent, (void)Modulus, (void)Width, (void)out, (void)n32, (void)UseCache;
#endif
}

}  // namespace halvex::mp_ifma
