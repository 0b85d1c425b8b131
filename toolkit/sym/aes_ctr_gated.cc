// The gated counter-mode kernel on AES-NI. Per gate: the key schedule of
// the gate's key, then the key block(s) that follow the gate's output
// blocks (first, so the next gate's key is ready as early as possible),
// then the output blocks eight at a time. The next gate's work depends on
// this gate only through its key, so the processor overlaps the output
// blocks of one gate with the key expansion of the next.
#include "toolkit/sym/aes_ctr_gated.h"

#include <immintrin.h>

#include "toolkit/sym/rijndael_core.h"
#include "toolkit/util/exception.h"
#include "toolkit/util/wipe.h"

#define HALVEX_AESNI __attribute__((target("aes,sse4.1")))

namespace halvex {
namespace {

constexpr int kLanes = 8;

HALVEX_AESNI inline __m128i Load(const void* p) {
  return _mm_loadu_si128(static_cast<const __m128i*>(p));
}
HALVEX_AESNI inline void Store(void* p, __m128i v) {
  _mm_storeu_si128(static_cast<__m128i*>(p), v);
}

// The big-endian counter block as a byte-reversed (little-endian) 128-bit
// value, so that adding to it is a 64-bit add with a carry.
HALVEX_AESNI inline __m128i ByteSwap(__m128i v) {
  return _mm_shuffle_epi8(v, _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
}

HALVEX_AESNI inline __m128i AddToCounter(__m128i value, std::uint64_t n) {
  const auto low = static_cast<std::uint64_t>(_mm_cvtsi128_si64(value));
  const auto high = static_cast<std::uint64_t>(_mm_extract_epi64(value, 1));
  const std::uint64_t sum = low + n;
  return _mm_set_epi64x(static_cast<long long>(high + (sum < low ? 1 : 0)),
                        static_cast<long long>(sum));
}

// Lanes keystream blocks E(value + offset + 1) ... E(value + offset + Lanes)
// into x, the round keys read straight from the schedule.
template <int Rounds, int Lanes>
HALVEX_AESNI inline void KeystreamLanes(const std::uint32_t* keys, __m128i value,
                                        std::uint64_t offset, __m128i* x) {
  const auto low = static_cast<std::uint64_t>(_mm_cvtsi128_si64(value));
  if (low <= ~std::uint64_t{0} - offset - Lanes) {
    // No carry into the high half within these lanes.
#pragma GCC unroll 8
    for (int i = 0; i < Lanes; ++i) {
      const auto step = static_cast<long long>(offset + static_cast<std::uint64_t>(i) + 1);
      x[i] = ByteSwap(_mm_add_epi64(value, _mm_set_epi64x(0, step)));
    }
  } else {
    for (int i = 0; i < Lanes; ++i) {
      x[i] = ByteSwap(AddToCounter(value, offset + static_cast<std::uint64_t>(i) + 1));
    }
  }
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

// count (1..Lanes) keystream blocks from value + offset + 1 into out; the
// spare lanes only keep the code branch-free.
template <int Rounds, int Lanes>
HALVEX_AESNI inline void StoreKeystream(const std::uint32_t* keys, __m128i value,
                                        std::uint64_t offset, std::uint8_t* out,
                                        std::size_t count) {
  __m128i x[Lanes];
  KeystreamLanes<Rounds, Lanes>(keys, value, offset, x);
#pragma GCC unroll 8
  for (std::size_t i = 0; i < static_cast<std::size_t>(Lanes); ++i) {
    if (i < count) Store(out + 16 * i, x[i]);
  }
}

// blocks keystream blocks from value + 1 into out.
template <int Rounds>
HALVEX_AESNI inline void OutputBlocks(const std::uint32_t* keys, __m128i value,
                                      std::uint8_t* out, std::size_t blocks) {
  std::uint64_t offset = 0;
  for (; blocks >= kLanes; blocks -= kLanes, offset += kLanes, out += 16 * kLanes) {
    StoreKeystream<Rounds, kLanes>(keys, value, offset, out, kLanes);
  }
  if (blocks > 4) {
    StoreKeystream<Rounds, kLanes>(keys, value, offset, out, blocks);
  } else if (blocks > 2) {
    StoreKeystream<Rounds, 4>(keys, value, offset, out, blocks);
  } else if (blocks == 2) {
    StoreKeystream<Rounds, 2>(keys, value, offset, out, blocks);
  } else if (blocks == 1) {
    StoreKeystream<Rounds, 1>(keys, value, offset, out, blocks);
  }
}

// The next 24- or 32-byte key from the two key blocks after offset output
// blocks (the last 8 bytes of the second block of a 24-byte key are
// discarded).
template <int Rounds>
HALVEX_AESNI inline void NextKey(const std::uint32_t* keys, __m128i value, std::uint64_t offset,
                                 std::uint8_t* key) {
  __m128i x[2];
  KeystreamLanes<Rounds, 2>(keys, value, offset, x);
  Store(key, x[0]);
  if constexpr (Rounds == 12) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(key + 16), x[1]);
  } else {
    Store(key + 16, x[1]);
  }
  x[0] = x[1] = _mm_setzero_si128();
}

// One four-word step of the 128-bit key expansion. RotWord(w3) is put in
// every word by a byte shuffle; AESENCLAST then applies SubBytes (its
// ShiftRows moves nothing when all four columns are equal) and adds the
// round constant. This runs at the latency of AESENCLAST, shorter than
// that of AESKEYGENASSIST, and the expansion is the chain from one gate
// to the next.
template <int Rcon>
HALVEX_AESNI inline __m128i Next128(__m128i k) {
  const __m128i rot_word3 =
      _mm_set_epi8(12, 15, 14, 13, 12, 15, 14, 13, 12, 15, 14, 13, 12, 15, 14, 13);
  const __m128i t = _mm_aesenclast_si128(_mm_shuffle_epi8(k, rot_word3), _mm_set1_epi32(Rcon));
  k = _mm_xor_si128(k, _mm_slli_si128(k, 4));
  k = _mm_xor_si128(k, _mm_slli_si128(k, 8));
  return _mm_xor_si128(k, t);
}

HALVEX_AESNI inline void Expand128(__m128i k, std::uint32_t* keys) {
  Store(keys, k);
  k = Next128<0x01>(k);
  Store(keys + 4, k);
  k = Next128<0x02>(k);
  Store(keys + 8, k);
  k = Next128<0x04>(k);
  Store(keys + 12, k);
  k = Next128<0x08>(k);
  Store(keys + 16, k);
  k = Next128<0x10>(k);
  Store(keys + 20, k);
  k = Next128<0x20>(k);
  Store(keys + 24, k);
  k = Next128<0x40>(k);
  Store(keys + 28, k);
  k = Next128<0x80>(k);
  Store(keys + 32, k);
  k = Next128<0x1b>(k);
  Store(keys + 36, k);
  k = Next128<0x36>(k);
  Store(keys + 40, k);
}

// AES-128: the key stays in a register from one gate to the next.
HALVEX_AESNI void Gated128(std::uint8_t* key, std::uint8_t* counter, std::uint8_t* out,
                           std::size_t first_blocks, std::size_t gate_blocks, std::size_t gates) {
  alignas(16) std::uint32_t keys[rijndael::ScheduleWords(10)];
  __m128i value = ByteSwap(Load(counter));
  __m128i k = Load(key);
  for (std::size_t g = 0; g < gates; ++g) {
    const std::size_t blocks = g == 0 ? first_blocks : gate_blocks;
    Expand128(k, keys);
    KeystreamLanes<10, 1>(keys, value, blocks, &k);
    OutputBlocks<10>(keys, value, out, blocks);
    out += 16 * blocks;
    value = AddToCounter(value, blocks + 1);
  }
  Store(key, k);
  Store(counter, ByteSwap(value));
  k = _mm_setzero_si128();
  WipeMemory(keys, sizeof keys);
}

// AES-192 and AES-256: the next key goes through memory to the key
// expansion of the block functions.
template <int Rounds>
HALVEX_AESNI void GatedRounds(std::uint8_t* key, std::uint8_t* counter, std::uint8_t* out,
                              std::size_t first_blocks, std::size_t gate_blocks,
                              std::size_t gates) {
  constexpr int kKeyBytes = 4 * (Rounds - 6);
  constexpr std::uint64_t kKeyBlocks = 2;
  alignas(16) std::uint32_t keys[rijndael::kScheduleWords];
  __m128i value = ByteSwap(Load(counter));
  for (std::size_t g = 0; g < gates; ++g) {
    const std::size_t blocks = g == 0 ? first_blocks : gate_blocks;
    rijndael::aesni::ExpandEncryptKey(key, kKeyBytes, keys);
    NextKey<Rounds>(keys, value, blocks, key);
    OutputBlocks<Rounds>(keys, value, out, blocks);
    out += 16 * blocks;
    value = AddToCounter(value, blocks + kKeyBlocks);
  }
  Store(counter, ByteSwap(value));
  WipeMemory(keys, sizeof keys);
}

}  // namespace

bool GatedCTRAvailable() noexcept { return rijndael::UsesAESNI(); }

void GatedCTRKeystream(std::uint8_t* key, int key_bytes, std::uint8_t* counter,
                       std::uint8_t* out, std::size_t first_blocks, std::size_t gate_blocks,
                       std::size_t gates) {
  HALVEX_ASSERT("GatedCTR", GatedCTRAvailable(), "AES-NI is not in use");
  switch (key_bytes) {
    case 16: return Gated128(key, counter, out, first_blocks, gate_blocks, gates);
    case 24: return GatedRounds<12>(key, counter, out, first_blocks, gate_blocks, gates);
    case 32: return GatedRounds<14>(key, counter, out, first_blocks, gate_blocks, gates);
    default: HALVEX_ASSERT("GatedCTR", false, "Invalid key size");
  }
}

}  // namespace halvex
