// The two-block SHA-512 kernel shared by the AVX2 and the AVX-512 block
// functions. The rounds run on the integer units (rotates without moves via
// RORX); the message schedules run on the vector units for two blocks at
// once (one block per 128-bit lane, two words per lane), woven in between
// the rounds of the two blocks before them, so the two kinds of work overlap.
//
// Internal to toolkit/sym, included by one unit per instruction set. Before
// including it a unit defines HALVEX_SHA512_INLINE (always_inline with its
// target attribute) and, in namespace halvex::hash_detail's anonymous
// namespace, SmallSigma0 and SmallSigma1 on __m256i with its instructions;
// PairKernelBlocks is then the block function for that instruction set.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <utility>

#include "toolkit/sym/hash/internal/hash_bytes.h"
#include "toolkit/sym/hash/internal/hash_kernels.h"

namespace halvex::hash_detail {
namespace {

constexpr int kPairs = 40;            // schedule steps of two words
constexpr int kWkWords = 4 * kPairs;  // W + K of both blocks, interleaved

// Where round t of the first (lane 0) or second (lane 1) block finds W + K.
constexpr int WkIndex(int t, int lane) { return (t / 2) * 4 + 2 * lane + t % 2; }

// Schedule step k for two blocks: x[k % 8] holds W[2k], W[2k+1] of block a
// (low lane) and block b (high lane); wk receives W + K.
template <int k>
HALVEX_SHA512_INLINE void SchedulePair(__m256i (&x)[8], std::uint64_t* wk, const std::uint8_t* a,
                                       const std::uint8_t* b) {
  if constexpr (k < 8) {
    const __m256i byte_swap = _mm256_set_epi64x(0x08090a0b0c0d0e0fLL, 0x0001020304050607LL,
                                                0x08090a0b0c0d0e0fLL, 0x0001020304050607LL);
    const __m256i words = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 16 * k))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 16 * k)), 1);
    x[k] = _mm256_shuffle_epi8(words, byte_swap);
  } else {
    const __m256i w15 = _mm256_alignr_epi8(x[(k - 7) % 8], x[k % 8], 8);       // W[t-15], W[t-14]
    const __m256i w7 = _mm256_alignr_epi8(x[(k - 3) % 8], x[(k - 4) % 8], 8);  // W[t-7], W[t-6]
    x[k % 8] = _mm256_add_epi64(_mm256_add_epi64(x[k % 8], SmallSigma0(w15)),
                                _mm256_add_epi64(w7, SmallSigma1(x[(k - 1) % 8])));
  }
  const __m256i constants = _mm256_broadcastsi128_si256(
      _mm_load_si128(reinterpret_cast<const __m128i*>(kSha512RoundConstants + 2 * k)));
  _mm256_store_si256(reinterpret_cast<__m256i*>(wk + 4 * k), _mm256_add_epi64(x[k % 8], constants));
}

// One round with W + K ready. bc carries b ^ c of this round and leaves
// a ^ b, the next round's b ^ c (Maj(a,b,c) = b ^ ((a ^ b) & (b ^ c))).
HALVEX_SHA512_INLINE void Round(std::uint64_t a, std::uint64_t b, std::uint64_t& d, std::uint64_t e,
                                std::uint64_t f, std::uint64_t g, std::uint64_t& h,
                                std::uint64_t& bc, std::uint64_t wk) {
  const std::uint64_t t1 =
      h + (Rotr64(e, 14) ^ Rotr64(e, 18) ^ Rotr64(e, 41)) + ((e & f) ^ (~e & g)) + wk;
  const std::uint64_t ab = a ^ b;
  const std::uint64_t t2 = (Rotr64(a, 28) ^ Rotr64(a, 34) ^ Rotr64(a, 39)) + (b ^ (ab & bc));
  bc = ab;
  d += t1;
  h = t1 + t2;
}

// What the rounds of one block do besides: nothing, or schedule steps
// [first, first + 20) of the next pair of blocks, one every four rounds.
struct TScheduleWork {
  __m256i (&x)[8];
  std::uint64_t* wk;
  const std::uint8_t* a;
  const std::uint8_t* b;
};

// Round t of one block; the roles rotate by one each round, so round t
// sees a = v[(8 - t) % 8], b = v[(9 - t) % 8], ...
template <int lane, int t>
HALVEX_SHA512_INLINE void RoundOf(std::uint64_t (&v)[8], std::uint64_t& bc,
                                  const std::uint64_t* wk) {
  constexpr int r = (8 - t % 8) % 8;
  Round(v[r], v[(r + 1) % 8], v[(r + 3) % 8], v[(r + 4) % 8], v[(r + 5) % 8], v[(r + 6) % 8],
        v[(r + 7) % 8], bc, wk[WkIndex(t, lane)]);
}

// Rounds 4j .. 4j+3 of one block, then schedule work: with kWork one step
// of the next pair's schedule; with kSelf (a lone block) steps 8 + 2j and
// 9 + 2j of the block's own schedule, the words of rounds 16 + 4j .. 19 + 4j,
// a dozen rounds before they are needed.
template <int lane, int j, int first, bool kWork, bool kSelf>
HALVEX_SHA512_INLINE void FourRounds(std::uint64_t (&v)[8], std::uint64_t& bc,
                                     const std::uint64_t* wk, TScheduleWork* work) {
  RoundOf<lane, 4 * j>(v, bc, wk);
  RoundOf<lane, 4 * j + 1>(v, bc, wk);
  RoundOf<lane, 4 * j + 2>(v, bc, wk);
  RoundOf<lane, 4 * j + 3>(v, bc, wk);
  if constexpr (kWork) SchedulePair<first + j>(work->x, work->wk, work->a, work->b);
  if constexpr (kSelf && j < 16) {
    SchedulePair<8 + 2 * j>(work->x, work->wk, work->a, work->b);
    SchedulePair<9 + 2 * j>(work->x, work->wk, work->a, work->b);
  }
}

template <int lane, int first, bool kWork, bool kSelf, int... j>
HALVEX_SHA512_INLINE void AllRounds(std::uint64_t (&v)[8], std::uint64_t& bc,
                                    const std::uint64_t* wk, TScheduleWork* work,
                                    std::integer_sequence<int, j...>) {
  (FourRounds<lane, j, first, kWork, kSelf>(v, bc, wk, work), ...);
}

template <int lane, int first, bool kWork, bool kSelf = false>
HALVEX_SHA512_INLINE void BlockRounds(std::uint64_t state[8], const std::uint64_t* wk,
                                      TScheduleWork* work) {
  std::uint64_t v[8];
  for (int i = 0; i < 8; ++i) v[i] = state[i];
  std::uint64_t bc = v[1] ^ v[2];
  AllRounds<lane, first, kWork, kSelf>(v, bc, wk, work, std::make_integer_sequence<int, 20>{});
  for (int i = 0; i < 8; ++i) state[i] += v[i];
}

template <int first, int... k>
HALVEX_SHA512_INLINE void ScheduleSteps(TScheduleWork& work, std::integer_sequence<int, k...>) {
  (SchedulePair<first + k>(work.x, work.wk, work.a, work.b), ...);
}

// The whole block function; each instruction set's unit wraps it in its
// entry point.
HALVEX_SHA512_INLINE void PairKernelBlocks(std::uint64_t state[8], const std::uint8_t* data,
                                           std::size_t blocks) noexcept {
  if (blocks == 0) return;
  // Up to two blocks only ever use the first W + K buffer.
  const bool both_buffers = blocks > 2;
  alignas(32) std::uint64_t wk[2][kWkWords];
  __m256i x[8];
  if (blocks == 1) {
    // A lone block (every Finish ends with one) builds its own schedule
    // between its rounds.
    TScheduleWork work{x, wk[0], data, data};
    ScheduleSteps<0>(work, std::make_integer_sequence<int, 8>{});
    BlockRounds<0, 0, false, true>(state, wk[0], &work);
    ClearWorkingCopy(wk[0], sizeof wk[0]);
    return;
  }
  // A lone last block of a longer run is scheduled twice over, in both
  // lanes.
  TScheduleWork first_work{x, wk[0], data, data + 128};
  ScheduleSteps<0>(first_work, std::make_integer_sequence<int, kPairs>{});
  int current = 0;
  while (blocks > 0) {
    const std::size_t here = blocks >= 2 ? 2 : 1;
    const std::uint8_t* next = data + 128 * here;
    const std::size_t later = blocks - here;
    TScheduleWork work{x, wk[current ^ 1], next, later >= 2 ? next + 128 : next};
    if (later == 0) {
      BlockRounds<0, 0, false>(state, wk[current], nullptr);
      if (here == 2) BlockRounds<1, 0, false>(state, wk[current], nullptr);
    } else if (here == 2) {
      BlockRounds<0, 0, true>(state, wk[current], &work);
      BlockRounds<1, 20, true>(state, wk[current], &work);
    } else {
      BlockRounds<0, 0, true>(state, wk[current], &work);
      ScheduleSteps<20>(work, std::make_integer_sequence<int, 20>{});
    }
    data = next;
    blocks = later;
    current ^= 1;
  }
  // The schedule window x stays in vector registers; the W + K copies on
  // the stack are cleared.
  ClearWorkingCopy(wk[0], sizeof wk[0]);
  if (both_buffers) ClearWorkingCopy(wk[1], sizeof wk[1]);
}

}  // namespace
}  // namespace halvex::hash_detail
