// The AES key schedules with the AES-NI instructions: the FIPS 197 key
// expansion, its SubWord, RotWord and round constant either from
// AESKEYGENASSIST or from PSHUFB and AESENCLAST (whichever has the shorter
// latency here, see TKeyStep), and the equivalent inverse schedule built
// on AESIMC (InvMixColumns). Only called when the CPU reports AES-NI; the
// results equal the portable code's word for word.
#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <chrono>

#include "toolkit/sym/cipher/internal/rijndael_core.h"
#include "toolkit/sym/cipher/x86/aesni_common.h"
#include "toolkit/util/wipe.h"

namespace halvex::rijndael::aesni {
namespace {

// (w0, w0^w1, w0^w1^w2, w0^w1^w2^w3): each word of a step XORs all the
// words before it, in two shift levels so the chain stays short.
HALVEX_AESNI inline __m128i PrefixXor(__m128i w) {
  w = _mm_xor_si128(w, _mm_slli_si128(w, 4));
  return _mm_xor_si128(w, _mm_slli_si128(w, 8));
}

// One four-word step of a 128-bit key.
template <TKeyStep Form, int Rcon>
HALVEX_AESNI inline __m128i Next128(__m128i w) {
  return _mm_xor_si128(PrefixXor(w), KeyStepWord<Form, 3, true, Rcon>(w));
}

template <TKeyStep Form>
HALVEX_AESNI void Expand128(const std::uint8_t* key, std::uint32_t* ek) {
  __m128i k = Load(key);
  Store(ek, k);
  k = Next128<Form, 0x01>(k);
  Store(ek + 4, k);
  k = Next128<Form, 0x02>(k);
  Store(ek + 8, k);
  k = Next128<Form, 0x04>(k);
  Store(ek + 12, k);
  k = Next128<Form, 0x08>(k);
  Store(ek + 16, k);
  k = Next128<Form, 0x10>(k);
  Store(ek + 20, k);
  k = Next128<Form, 0x20>(k);
  Store(ek + 24, k);
  k = Next128<Form, 0x40>(k);
  Store(ek + 28, k);
  k = Next128<Form, 0x80>(k);
  Store(ek + 32, k);
  k = Next128<Form, 0x1b>(k);
  Store(ek + 36, k);
  k = Next128<Form, 0x36>(k);
  Store(ek + 40, k);
}

// A 192-bit key runs in steps of six words: a holds words 0-3 of a step,
// the low half of b words 4-5. Each step stores its six words; the last
// of the eight stores only the four the 52-word schedule still needs.
template <TKeyStep Form, int Rcon, bool Last = false>
HALVEX_AESNI inline void Step192(__m128i& a, __m128i& b, std::uint32_t* out) {
  a = _mm_xor_si128(PrefixXor(a), KeyStepWord<Form, 1, true, Rcon>(b));
  b = _mm_xor_si128(_mm_xor_si128(b, _mm_slli_si128(b, 4)), _mm_shuffle_epi32(a, 0xff));
  Store(out, a);
  if constexpr (!Last) _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 4), b);
}

template <TKeyStep Form>
HALVEX_AESNI void Expand192(const std::uint8_t* key, std::uint32_t* ek) {
  __m128i a = Load(key);
  __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(key + 16));
  Store(ek, a);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(ek + 4), b);
  Step192<Form, 0x01>(a, b, ek + 6);
  Step192<Form, 0x02>(a, b, ek + 12);
  Step192<Form, 0x04>(a, b, ek + 18);
  Step192<Form, 0x08>(a, b, ek + 24);
  Step192<Form, 0x10>(a, b, ek + 30);
  Step192<Form, 0x20>(a, b, ek + 36);
  Step192<Form, 0x40>(a, b, ek + 42);
  Step192<Form, 0x80, true>(a, b, ek + 48);
}

// A 256-bit key alternates a step with the round constant (from the word
// 3 of the other half) and a SubWord-only step.
template <TKeyStep Form, int Rcon, bool Last = false>
HALVEX_AESNI inline void Step256(__m128i& a, __m128i& b, std::uint32_t* out) {
  a = _mm_xor_si128(PrefixXor(a), KeyStepWord<Form, 3, true, Rcon>(b));
  Store(out, a);
  if constexpr (!Last) {
    b = _mm_xor_si128(PrefixXor(b), KeyStepWord<Form, 3, false, 0>(a));
    Store(out + 4, b);
  }
}

template <TKeyStep Form>
HALVEX_AESNI void Expand256(const std::uint8_t* key, std::uint32_t* ek) {
  __m128i a = Load(key);
  __m128i b = Load(key + 16);
  Store(ek, a);
  Store(ek + 4, b);
  Step256<Form, 0x01>(a, b, ek + 8);
  Step256<Form, 0x02>(a, b, ek + 16);
  Step256<Form, 0x04>(a, b, ek + 24);
  Step256<Form, 0x08>(a, b, ek + 32);
  Step256<Form, 0x10>(a, b, ek + 40);
  Step256<Form, 0x20>(a, b, ek + 48);
  Step256<Form, 0x40, true>(a, b, ek + 56);
}

template <TKeyStep Form>
HALVEX_AESNI int Expand(const std::uint8_t* key, int key_bytes, std::uint32_t* encrypt_keys) {
  switch (key_bytes) {
    case 16: Expand128<Form>(key, encrypt_keys); return 10;
    case 24: Expand192<Form>(key, encrypt_keys); return 12;
    default: Expand256<Form>(key, encrypt_keys); return 14;
  }
}

// The time of a chain of 128-bit expansions, each keyed with the last
// round key of the one before: the latency the gates of the random
// generator wait on.
template <TKeyStep Form>
HALVEX_AESNI double ChainSeconds() {
  alignas(16) std::uint32_t ek[44] = {1, 2, 3, 4};
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 64; ++i) {
    Expand128<Form>(reinterpret_cast<const std::uint8_t*>(ek + 40), ek);
    asm volatile("" : : "r"(ek) : "memory");
  }
  const std::chrono::duration<double> t = std::chrono::steady_clock::now() - start;
  WipeMemory(ek, sizeof ek);
  return t.count();
}

// The faster form on this CPU: the best of several alternating runs of
// each (a few tens of microseconds, once).
TKeyStep MeasureKeyStep() {
  double best[2] = {1e9, 1e9};
  for (int trial = 0; trial < 9; ++trial) {
    best[0] = std::min(best[0], ChainSeconds<TKeyStep::kKeygenAssist>());
    best[1] = std::min(best[1], ChainSeconds<TKeyStep::kShuffleEnclast>());
  }
  return best[1] < best[0] ? TKeyStep::kShuffleEnclast : TKeyStep::kKeygenAssist;
}

std::atomic<int>& KeyStepChoice() {
  static std::atomic<int> choice{-1};
  return choice;
}

}  // namespace

TKeyStep KeyStep() noexcept {
  int c = KeyStepChoice().load(std::memory_order_relaxed);
  if (c < 0) {
    c = static_cast<int>(MeasureKeyStep());
    int unset = -1;
    if (!KeyStepChoice().compare_exchange_strong(unset, c)) c = unset;
  }
  return static_cast<TKeyStep>(c);
}

TKeyStep SetKeyStep(TKeyStep Form) noexcept {
  const TKeyStep previous = KeyStep();
  KeyStepChoice().store(static_cast<int>(Form));
  return previous;
}

HALVEX_AESNI int ExpandEncryptKey(const std::uint8_t* key, int key_bytes,
                                  std::uint32_t* encrypt_keys) noexcept {
  return KeyStep() == TKeyStep::kShuffleEnclast
             ? Expand<TKeyStep::kShuffleEnclast>(key, key_bytes, encrypt_keys)
             : Expand<TKeyStep::kKeygenAssist>(key, key_bytes, encrypt_keys);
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
