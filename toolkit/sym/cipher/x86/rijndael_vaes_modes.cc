// AES on AVX-512 VAES: each 512-bit register holds four blocks, and four
// registers (16 blocks) go through the rounds together, which keeps the
// AES units of CPUs with full-width VAES busy where AES-NI gives one block
// an instruction. For the modes with independent blocks: ECB both ways and
// CTR. The round keys are broadcast to the four lanes once per call and
// cleared after. Only called where the CPU has VAES, AVX-512F and
// AVX-512BW (rijndael::UsesVAES); the bytes equal those of the AES-NI code,
// which takes the last fewer-than-16 blocks.
// g++ 12 reports the intrinsics' deliberately undefined pass-through
// operands (_mm512_undefined_epi32) as (maybe) uninitialised once inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#pragma GCC diagnostic pop

#include "toolkit/sym/cipher/internal/rijndael_core.h"

#define HALVEX_VAES __attribute__((target("aes,sse4.1,avx2,avx512f,avx512bw,vaes")))

namespace halvex::rijndael::vaes {
namespace {

constexpr int kRegisters = 4;                 // 512-bit registers in flight
constexpr std::size_t kRun = 4 * kRegisters;  // blocks per pass

template <int Rounds>
struct TWideSchedule {
  __m512i k[Rounds + 1];
};

template <int Rounds>
HALVEX_VAES inline void Broadcast(const std::uint32_t* keys, TWideSchedule<Rounds>& s) {
#pragma GCC unroll 15
  for (int r = 0; r <= Rounds; ++r)
    s.k[r] =
        _mm512_broadcast_i32x4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(keys + 4 * r)));
}

template <int Rounds>
HALVEX_VAES inline void Clear(TWideSchedule<Rounds>& s) {
  for (__m512i& k : s.k) k = _mm512_setzero_si512();
  asm volatile("" : : "r"(&s) : "memory");
}

template <int Rounds, bool Decrypt>
HALVEX_VAES inline void Rounds16(const TWideSchedule<Rounds>& s, __m512i* x) {
#pragma GCC unroll 4
  for (int i = 0; i < kRegisters; ++i) x[i] = _mm512_xor_si512(x[i], s.k[0]);
#pragma GCC unroll 14
  for (int r = 1; r < Rounds; ++r) {
#pragma GCC unroll 4
    for (int i = 0; i < kRegisters; ++i)
      x[i] = Decrypt ? _mm512_aesdec_epi128(x[i], s.k[r]) : _mm512_aesenc_epi128(x[i], s.k[r]);
  }
#pragma GCC unroll 4
  for (int i = 0; i < kRegisters; ++i)
    x[i] = Decrypt ? _mm512_aesdeclast_epi128(x[i], s.k[Rounds])
                   : _mm512_aesenclast_epi128(x[i], s.k[Rounds]);
}

// Whole passes of 16 blocks; returns the blocks done.
template <int Rounds, bool Decrypt>
HALVEX_VAES std::size_t BlocksRounds(const std::uint32_t* keys, const std::uint8_t* in,
                                     std::uint8_t* out, std::size_t blocks) {
  TWideSchedule<Rounds> s;
  Broadcast<Rounds>(keys, s);
  std::size_t done = 0;
  for (; blocks - done >= kRun; done += kRun) {
    __m512i x[kRegisters];
#pragma GCC unroll 4
    for (int i = 0; i < kRegisters; ++i) x[i] = _mm512_loadu_si512(in + 16 * done + 64 * i);
    Rounds16<Rounds, Decrypt>(s, x);
#pragma GCC unroll 4
    for (int i = 0; i < kRegisters; ++i) _mm512_storeu_si512(out + 16 * done + 64 * i, x[i]);
  }
  Clear<Rounds>(s);
  return done;
}

template <bool Decrypt>
HALVEX_VAES std::size_t Blocks(const std::uint32_t* keys, int rounds, const std::uint8_t* in,
                               std::uint8_t* out, std::size_t blocks) {
  switch (rounds) {
    case 10: return BlocksRounds<10, Decrypt>(keys, in, out, blocks);
    case 12: return BlocksRounds<12, Decrypt>(keys, in, out, blocks);
    default: return BlocksRounds<14, Decrypt>(keys, in, out, blocks);
  }
}

// CTR passes while the low 64 bits of the little-endian counter value do
// not carry within a pass; returns the blocks done (the AES-NI code takes
// the pass with the carry, and the rest).
template <int Rounds>
HALVEX_VAES std::size_t CTRRounds(const std::uint32_t* keys, std::uint8_t* counter,
                                  std::uint8_t* data, std::size_t blocks) {
  const __m128i swap = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m512i swap4 = _mm512_broadcast_i32x4(swap);
  const __m128i value =
      _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(counter)), swap);
  std::uint64_t low = static_cast<std::uint64_t>(_mm_cvtsi128_si64(value));
  const std::uint64_t high = static_cast<std::uint64_t>(_mm_extract_epi64(value, 1));
  TWideSchedule<Rounds> s;
  Broadcast<Rounds>(keys, s);
  std::size_t done = 0;
  for (; blocks - done >= kRun && low <= ~std::uint64_t{0} - kRun; done += kRun, low += kRun) {
    // Lane j of register i: the counter value + 4 i + j + 1, big-endian.
    const __m512i base =
        _mm512_set_epi64(static_cast<long long>(high), static_cast<long long>(low + 4),
                         static_cast<long long>(high), static_cast<long long>(low + 3),
                         static_cast<long long>(high), static_cast<long long>(low + 2),
                         static_cast<long long>(high), static_cast<long long>(low + 1));
    __m512i x[kRegisters];
#pragma GCC unroll 4
    for (int i = 0; i < kRegisters; ++i) {
      const __m512i step = _mm512_set_epi64(0, 4 * i, 0, 4 * i, 0, 4 * i, 0, 4 * i);
      x[i] = _mm512_shuffle_epi8(_mm512_add_epi64(base, step), swap4);
    }
    Rounds16<Rounds, false>(s, x);
#pragma GCC unroll 4
    for (int i = 0; i < kRegisters; ++i) {
      std::uint8_t* p = data + 16 * done + 64 * i;
      _mm512_storeu_si512(p, _mm512_xor_si512(_mm512_loadu_si512(p), x[i]));
      x[i] = _mm512_setzero_si512();
    }
  }
  Clear<Rounds>(s);
  const __m128i next = _mm_set_epi64x(static_cast<long long>(high), static_cast<long long>(low));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(counter), _mm_shuffle_epi8(next, swap));
  return done;
}

}  // namespace

HALVEX_VAES void EncryptBlocks(const std::uint32_t* keys, int rounds, const std::uint8_t* in,
                               std::uint8_t* out, std::size_t blocks) noexcept {
  const std::size_t done = Blocks<false>(keys, rounds, in, out, blocks);
  if (done < blocks)
    aesni::EncryptBlocks(keys, rounds, in + 16 * done, out + 16 * done, blocks - done);
}

HALVEX_VAES void DecryptBlocks(const std::uint32_t* keys, int rounds, const std::uint8_t* in,
                               std::uint8_t* out, std::size_t blocks) noexcept {
  const std::size_t done = Blocks<true>(keys, rounds, in, out, blocks);
  if (done < blocks)
    aesni::DecryptBlocks(keys, rounds, in + 16 * done, out + 16 * done, blocks - done);
}

HALVEX_VAES void XorCTR(const std::uint32_t* keys, int rounds, std::uint8_t* counter,
                        std::uint8_t* data, std::size_t blocks) noexcept {
  std::size_t done = 0;
  switch (rounds) {
    case 10: done = CTRRounds<10>(keys, counter, data, blocks); break;
    case 12: done = CTRRounds<12>(keys, counter, data, blocks); break;
    default: done = CTRRounds<14>(keys, counter, data, blocks); break;
  }
  if (done < blocks) aesni::XorCTR(keys, rounds, counter, data + 16 * done, blocks - done);
}

}  // namespace halvex::rijndael::vaes
