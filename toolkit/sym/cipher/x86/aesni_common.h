// Building blocks shared by the AES-NI units (block modes, key expansion,
// the gated counter-mode kernel): unaligned loads and stores, the 128-bit
// counter arithmetic and the round loop over several independent blocks.
// Internal to toolkit/sym; every function carries the AES-NI target
// attribute and is only reached when the CPU reports AES-NI.
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "toolkit/sym/cipher/internal/rijndael_core.h"

#define HALVEX_AESNI __attribute__((target("aes,sse4.1")))

namespace halvex::rijndael::aesni {

HALVEX_AESNI inline __m128i Load(const void* p) {
  return _mm_loadu_si128(static_cast<const __m128i*>(p));
}
HALVEX_AESNI inline void Store(void* p, __m128i v) {
  _mm_storeu_si128(static_cast<__m128i*>(p), v);
}

// The 16-byte big-endian counter as a byte-reversed (little-endian)
// 128-bit value, so lane additions are plain 64-bit adds.
HALVEX_AESNI inline __m128i ByteSwapMask() {
  return _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
}

// counter + n for a little-endian 128-bit value, carrying into the high half.
HALVEX_AESNI inline __m128i AddToCounter(__m128i value, std::uint64_t n) {
  const auto low = static_cast<std::uint64_t>(_mm_cvtsi128_si64(value));
  const auto high = static_cast<std::uint64_t>(_mm_extract_epi64(value, 1));
  const std::uint64_t sum = low + n;
  return _mm_set_epi64x(static_cast<long long>(high + (sum < low ? 1 : 0)),
                        static_cast<long long>(sum));
}

// RotWord(SubWord(word Word of w)) ^ rcon in every word (Rotate false:
// SubWord alone), in the form Form (rijndael_core.h). The round constant
// must be an immediate, hence the template.
template <TKeyStep Form, int Word, bool Rotate, int Rcon>
HALVEX_AESNI inline __m128i KeyStepWord(__m128i w) {
  if constexpr (Form == TKeyStep::kKeygenAssist) {
    // Word 1 of the result holds RotWord(SubWord(x1)) ^ rcon, word 3 that of
    // x3; words 0 and 2 hold SubWord(x1) and SubWord(x3).
    static_assert(Word == 1 || Word == 3, "AESKEYGENASSIST reads words 1 and 3");
    constexpr int pick = Word == 1 ? (Rotate ? 1 : 0) : (Rotate ? 3 : 2);
    return _mm_shuffle_epi32(_mm_aeskeygenassist_si128(w, Rotate ? Rcon : 0), pick * 0x55);
  } else {
    // The word's bytes (rotated one byte down) into every column; the last
    // round with equal columns is SubBytes and the XOR of the round key.
    constexpr char b = static_cast<char>(4 * Word);
    const __m128i spread = Rotate ? _mm_setr_epi8(b + 1, b + 2, b + 3, b, b + 1, b + 2, b + 3, b,
                                                  b + 1, b + 2, b + 3, b, b + 1, b + 2, b + 3, b)
                                  : _mm_setr_epi8(b, b + 1, b + 2, b + 3, b, b + 1, b + 2, b + 3, b,
                                                  b + 1, b + 2, b + 3, b, b + 1, b + 2, b + 3);
    return _mm_aesenclast_si128(_mm_shuffle_epi8(w, spread), _mm_set1_epi32(Rotate ? Rcon : 0));
  }
}

// Encrypts Lanes independent blocks in x, reading the round keys straight
// from the schedule in memory (one load per round, shared by the lanes), so
// no copy of the key is left to wipe.
template <int Rounds, int Lanes>
HALVEX_AESNI inline void EncryptLanesFrom(const std::uint32_t* keys, __m128i* x) {
  const __m128i first = Load(keys);
#pragma GCC unroll 8
  for (int i = 0; i < Lanes; ++i) x[i] = _mm_xor_si128(x[i], first);
#pragma GCC unroll 14
  for (int r = 1; r < Rounds; ++r) {
    const __m128i k = Load(keys + 4 * r);
#pragma GCC unroll 8
    for (int i = 0; i < Lanes; ++i) x[i] = _mm_aesenc_si128(x[i], k);
  }
  const __m128i last = Load(keys + 4 * Rounds);
#pragma GCC unroll 8
  for (int i = 0; i < Lanes; ++i) x[i] = _mm_aesenclast_si128(x[i], last);
}

}  // namespace halvex::rijndael::aesni
