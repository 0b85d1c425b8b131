// The AES key schedules with the AES-NI instructions: the FIPS 197 key
// expansion built on AESKEYGENASSIST (SubWord, RotWord and the round
// constant of one step) and the equivalent inverse schedule built on
// AESIMC (InvMixColumns). Only called when the CPU reports AES-NI; the
// results equal the portable code's word for word.
#include <immintrin.h>

#include "toolkit/sym/cipher/internal/rijndael_core.h"
#include "toolkit/sym/cipher/x86/aesni_common.h"

namespace halvex::rijndael::aesni {
namespace {

// (w0, w0^w1, w0^w1^w2, w0^w1^w2^w3): each word of a step XORs all the
// words before it, in two shift levels so the chain stays short.
HALVEX_AESNI inline __m128i PrefixXor(__m128i w) {
  w = _mm_xor_si128(w, _mm_slli_si128(w, 4));
  return _mm_xor_si128(w, _mm_slli_si128(w, 8));
}

// The word 3 result of AESKEYGENASSIST (RotWord(SubWord(x3)) ^ rcon) in
// every word. The round constant must be an immediate, hence the template.
template <int Rcon>
HALVEX_AESNI inline __m128i RotSubWord3(__m128i w) {
  return _mm_shuffle_epi32(_mm_aeskeygenassist_si128(w, Rcon), 0xff);
}
template <int Rcon>
HALVEX_AESNI inline __m128i RotSubWord1(__m128i w) {
  return _mm_shuffle_epi32(_mm_aeskeygenassist_si128(w, Rcon), 0x55);
}
// SubWord(x3) in every word (the extra step of 256-bit keys).
HALVEX_AESNI inline __m128i SubWord3(__m128i w) {
  return _mm_shuffle_epi32(_mm_aeskeygenassist_si128(w, 0), 0xaa);
}

// One four-word step of a 128-bit key.
template <int Rcon>
HALVEX_AESNI inline __m128i Next128(__m128i w) {
  return _mm_xor_si128(PrefixXor(w), RotSubWord3<Rcon>(w));
}

HALVEX_AESNI void Expand128(const std::uint8_t* key, std::uint32_t* ek) {
  __m128i k = Load(key);
  Store(ek, k);
  k = Next128<0x01>(k);
  Store(ek + 4, k);
  k = Next128<0x02>(k);
  Store(ek + 8, k);
  k = Next128<0x04>(k);
  Store(ek + 12, k);
  k = Next128<0x08>(k);
  Store(ek + 16, k);
  k = Next128<0x10>(k);
  Store(ek + 20, k);
  k = Next128<0x20>(k);
  Store(ek + 24, k);
  k = Next128<0x40>(k);
  Store(ek + 28, k);
  k = Next128<0x80>(k);
  Store(ek + 32, k);
  k = Next128<0x1b>(k);
  Store(ek + 36, k);
  k = Next128<0x36>(k);
  Store(ek + 40, k);
}

// A 192-bit key runs in steps of six words: a holds words 0-3 of a step,
// the low half of b words 4-5. Each step stores its six words; the last
// of the eight stores only the four the 52-word schedule still needs.
template <int Rcon, bool Last = false>
HALVEX_AESNI inline void Step192(__m128i& a, __m128i& b, std::uint32_t* out) {
  a = _mm_xor_si128(PrefixXor(a), RotSubWord1<Rcon>(b));
  b = _mm_xor_si128(_mm_xor_si128(b, _mm_slli_si128(b, 4)), _mm_shuffle_epi32(a, 0xff));
  Store(out, a);
  if constexpr (!Last) _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 4), b);
}

HALVEX_AESNI void Expand192(const std::uint8_t* key, std::uint32_t* ek) {
  __m128i a = Load(key);
  __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(key + 16));
  Store(ek, a);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(ek + 4), b);
  Step192<0x01>(a, b, ek + 6);
  Step192<0x02>(a, b, ek + 12);
  Step192<0x04>(a, b, ek + 18);
  Step192<0x08>(a, b, ek + 24);
  Step192<0x10>(a, b, ek + 30);
  Step192<0x20>(a, b, ek + 36);
  Step192<0x40>(a, b, ek + 42);
  Step192<0x80, true>(a, b, ek + 48);
}

// A 256-bit key alternates a step with the round constant (from the word
// 3 of the other half) and a SubWord-only step.
template <int Rcon, bool Last = false>
HALVEX_AESNI inline void Step256(__m128i& a, __m128i& b, std::uint32_t* out) {
  a = _mm_xor_si128(PrefixXor(a), RotSubWord3<Rcon>(b));
  Store(out, a);
  if constexpr (!Last) {
    b = _mm_xor_si128(PrefixXor(b), SubWord3(a));
    Store(out + 4, b);
  }
}

HALVEX_AESNI void Expand256(const std::uint8_t* key, std::uint32_t* ek) {
  __m128i a = Load(key);
  __m128i b = Load(key + 16);
  Store(ek, a);
  Store(ek + 4, b);
  Step256<0x01>(a, b, ek + 8);
  Step256<0x02>(a, b, ek + 16);
  Step256<0x04>(a, b, ek + 24);
  Step256<0x08>(a, b, ek + 32);
  Step256<0x10>(a, b, ek + 40);
  Step256<0x20>(a, b, ek + 48);
  Step256<0x40, true>(a, b, ek + 56);
}

}  // namespace

HALVEX_AESNI int ExpandEncryptKey(const std::uint8_t* key, int key_bytes,
                                  std::uint32_t* encrypt_keys) noexcept {
  switch (key_bytes) {
    case 16: Expand128(key, encrypt_keys); return 10;
    case 24: Expand192(key, encrypt_keys); return 12;
    default: Expand256(key, encrypt_keys); return 14;
  }
}

HALVEX_AESNI void MakeDecryptKey(const std::uint32_t* encrypt_keys, int rounds,
                                 std::uint32_t* decrypt_keys) noexcept {
  Store(decrypt_keys, Load(encrypt_keys + 4 * rounds));
  for (int r = 1; r < rounds; ++r) {
    Store(decrypt_keys + 4 * r, _mm_aesimc_si128(Load(encrypt_keys + 4 * (rounds - r))));
  }
  Store(decrypt_keys + 4 * rounds, Load(encrypt_keys));
}

}  // namespace halvex::rijndael::aesni
