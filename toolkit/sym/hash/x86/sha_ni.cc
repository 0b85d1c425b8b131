// SHA-1 and SHA-256 block functions on the SHA instruction set extensions.
// Compiled for those extensions function by function, so the rest of the
// library still runs on any x86-64; callers check UseShaExtensions() first.
#include <immintrin.h>

#include <utility>

#include "toolkit/sym/hash/internal/hash_kernels.h"

#define HALVEX_SHA_TARGET __attribute__((target("sha,sse4.1,ssse3")))
#define HALVEX_SHA_INLINE __attribute__((always_inline, target("sha,sse4.1,ssse3"))) inline

namespace halvex::hash_detail {
namespace {

HALVEX_SHA_INLINE __m128i LoadSwapped(const std::uint8_t* p, __m128i byte_swap) {
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), byte_swap);
}

// One group of four SHA-1 rounds (k = 0..19). The message words rotate
// through m[0..3]; e[] alternates between the value being consumed and the
// copy of ABCD the next group derives its E from.
template <int k>
HALVEX_SHA_INLINE void Sha1Group(__m128i& abcd, __m128i (&e)[2], __m128i (&m)[4]) {
  constexpr int c = k % 4;
  __m128i& ea = e[k % 2];
  __m128i& eb = e[(k + 1) % 2];
  if constexpr (k == 0) {
    ea = _mm_add_epi32(ea, m[0]);
  } else {
    ea = _mm_sha1nexte_epu32(ea, m[c]);
  }
  eb = abcd;
  if constexpr (k >= 3 && k <= 18) m[(c + 1) % 4] = _mm_sha1msg2_epu32(m[(c + 1) % 4], m[c]);
  abcd = _mm_sha1rnds4_epu32(abcd, ea, k / 5);
  if constexpr (k >= 1 && k <= 16) m[(c + 3) % 4] = _mm_sha1msg1_epu32(m[(c + 3) % 4], m[c]);
  if constexpr (k >= 2 && k <= 17) m[(c + 2) % 4] = _mm_xor_si128(m[(c + 2) % 4], m[c]);
}

template <int... k>
HALVEX_SHA_INLINE void Sha1Groups(__m128i& abcd, __m128i (&e)[2], __m128i (&m)[4],
                                  std::integer_sequence<int, k...>) {
  (Sha1Group<k>(abcd, e, m), ...);
}

// One group of four SHA-256 rounds (k = 0..15).
template <int k>
HALVEX_SHA_INLINE void Sha256Group(__m128i& state0, __m128i& state1, __m128i (&m)[4]) {
  constexpr int c = k % 4;
  const __m128i constants =
      _mm_load_si128(reinterpret_cast<const __m128i*>(kSha256RoundConstants + 4 * k));
  __m128i msg = _mm_add_epi32(m[c], constants);
  state1 = _mm_sha256rnds2_epu32(state1, state0, msg);
  if constexpr (k >= 3 && k <= 14) {
    const __m128i tmp = _mm_alignr_epi8(m[c], m[(c + 3) % 4], 4);
    m[(c + 1) % 4] = _mm_add_epi32(m[(c + 1) % 4], tmp);
    m[(c + 1) % 4] = _mm_sha256msg2_epu32(m[(c + 1) % 4], m[c]);
  }
  msg = _mm_shuffle_epi32(msg, 0x0E);
  state0 = _mm_sha256rnds2_epu32(state0, state1, msg);
  if constexpr (k >= 1 && k <= 12) m[(c + 3) % 4] = _mm_sha256msg1_epu32(m[(c + 3) % 4], m[c]);
}

template <int... k>
HALVEX_SHA_INLINE void Sha256Groups(__m128i& state0, __m128i& state1, __m128i (&m)[4],
                                    std::integer_sequence<int, k...>) {
  (Sha256Group<k>(state0, state1, m), ...);
}

}  // namespace

HALVEX_SHA_TARGET void Sha1BlocksNi(std::uint32_t state[5], const std::uint8_t* data,
                                    std::size_t blocks) noexcept {
  const __m128i byte_swap = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
  __m128i abcd = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
  abcd = _mm_shuffle_epi32(abcd, 0x1B);
  __m128i e0 = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
  for (; blocks > 0; --blocks, data += 64) {
    const __m128i abcd_save = abcd;
    const __m128i e_save = e0;
    __m128i m[4] = {LoadSwapped(data, byte_swap), LoadSwapped(data + 16, byte_swap),
                    LoadSwapped(data + 32, byte_swap), LoadSwapped(data + 48, byte_swap)};
    __m128i e[2] = {e0, _mm_setzero_si128()};
    Sha1Groups(abcd, e, m, std::make_integer_sequence<int, 20>{});
    // After the last (odd) group e[0] holds the ABCD that E is derived from.
    e0 = _mm_sha1nexte_epu32(e[0], e_save);
    abcd = _mm_add_epi32(abcd, abcd_save);
  }
  abcd = _mm_shuffle_epi32(abcd, 0x1B);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), abcd);
  state[4] = static_cast<std::uint32_t>(_mm_extract_epi32(e0, 3));
}

HALVEX_SHA_TARGET void Sha256BlocksNi(std::uint32_t state[8], const std::uint8_t* data,
                                      std::size_t blocks) noexcept {
  const __m128i byte_swap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
  __m128i tmp = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
  __m128i state1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4));
  tmp = _mm_shuffle_epi32(tmp, 0xB1);                // CDAB
  state1 = _mm_shuffle_epi32(state1, 0x1B);          // EFGH
  __m128i state0 = _mm_alignr_epi8(tmp, state1, 8);  // ABEF
  state1 = _mm_blend_epi16(state1, tmp, 0xF0);       // CDGH
  for (; blocks > 0; --blocks, data += 64) {
    const __m128i abef_save = state0;
    const __m128i cdgh_save = state1;
    __m128i m[4] = {LoadSwapped(data, byte_swap), LoadSwapped(data + 16, byte_swap),
                    LoadSwapped(data + 32, byte_swap), LoadSwapped(data + 48, byte_swap)};
    Sha256Groups(state0, state1, m, std::make_integer_sequence<int, 16>{});
    state0 = _mm_add_epi32(state0, abef_save);
    state1 = _mm_add_epi32(state1, cdgh_save);
  }
  tmp = _mm_shuffle_epi32(state0, 0x1B);        // FEBA
  state1 = _mm_shuffle_epi32(state1, 0xB1);     // DCHG
  state0 = _mm_blend_epi16(tmp, state1, 0xF0);  // DCBA
  state1 = _mm_alignr_epi8(state1, tmp, 8);     // HGFE
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), state0);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), state1);
}

}  // namespace halvex::hash_detail
