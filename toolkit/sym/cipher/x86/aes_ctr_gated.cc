// The gated counter-mode kernel on AES-NI. A gate depends on the one
// before only through its key, so the gates run as a software pipeline one
// gate deep: the chain to the next key (the key expansion, and the key
// block under the new schedule) runs while the previous gate's output
// blocks are encrypted, eight at a time. The chain is serial and sets the
// pace: for AES-128 ten expansion steps (AESKEYGENASSIST and a shuffle, or
// PSHUFB and AESENCLAST, whichever is faster here; then an XOR) with the
// key block's rounds right behind them; the output blocks fill the AES
// units around it.
#include "toolkit/sym/cipher/aes_ctr_gated.h"

#include <immintrin.h>

#include <algorithm>
#include <utility>

#include "toolkit/sym/cipher/internal/rijndael_core.h"
#include "toolkit/sym/cipher/x86/aesni_common.h"
#include "toolkit/util/exception.h"
#include "toolkit/util/wipe.h"

namespace halvex {
namespace {

using rijndael::aesni::AddToCounter;
using rijndael::aesni::EncryptLanesFrom;
using rijndael::aesni::Load;
using rijndael::aesni::Store;
using rijndael::aesni::TKeyStep;

constexpr int kLanes = 8;

// The big-endian counter block as a byte-reversed (little-endian) 128-bit
// value, so that adding to it is a 64-bit add with a carry.
HALVEX_AESNI inline __m128i ByteSwap(__m128i v) {
  return _mm_shuffle_epi8(v, rijndael::aesni::ByteSwapMask());
}

// The counter blocks value + offset + 1 ... value + offset + Lanes, in
// byte order, into x.
template <int Lanes>
HALVEX_AESNI inline void CounterLanes(__m128i value, std::uint64_t offset, __m128i* x) {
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
}

// Lanes keystream blocks E(value + offset + 1) ... E(value + offset + Lanes)
// into x.
template <int Rounds, int Lanes>
HALVEX_AESNI inline void KeystreamLanes(const std::uint32_t* keys, __m128i value,
                                        std::uint64_t offset, __m128i* x) {
  CounterLanes<Lanes>(value, offset, x);
  EncryptLanesFrom<Rounds, Lanes>(keys, x);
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
HALVEX_AESNI inline void OutputBlocks(const std::uint32_t* keys, __m128i value, std::uint8_t* out,
                                      std::size_t blocks) {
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

// One four-word step of the 128-bit key expansion: each word XORs all the
// words before it (the prefix, off the critical path) and RotWord(SubWord(
// w3)) ^ rcon from AESKEYGENASSIST. The expansion is on the chain from one
// gate to the next, so the prefix is pinned as a value of its own: the
// compiler would otherwise fold its XORs into a longer chain behind
// AESKEYGENASSIST.
template <TKeyStep Form, int Rcon>
HALVEX_AESNI inline __m128i Next128(__m128i k) {
  __m128i prefix = _mm_xor_si128(k, _mm_slli_si128(k, 4));
  prefix = _mm_xor_si128(prefix, _mm_slli_si128(prefix, 8));
  asm("" : "+x"(prefix));
  return _mm_xor_si128(prefix, rijndael::aesni::KeyStepWord<Form, 3, true, Rcon>(k));
}

// The 128-bit key expansion from a register.
template <TKeyStep Form>
HALVEX_AESNI inline void Expand128(__m128i k, std::uint32_t* keys) {
  Store(keys, k);
  k = Next128<Form, 0x01>(k);
  Store(keys + 4, k);
  k = Next128<Form, 0x02>(k);
  Store(keys + 8, k);
  k = Next128<Form, 0x04>(k);
  Store(keys + 12, k);
  k = Next128<Form, 0x08>(k);
  Store(keys + 16, k);
  k = Next128<Form, 0x10>(k);
  Store(keys + 20, k);
  k = Next128<Form, 0x20>(k);
  Store(keys + 24, k);
  k = Next128<Form, 0x40>(k);
  Store(keys + 28, k);
  k = Next128<Form, 0x80>(k);
  Store(keys + 32, k);
  k = Next128<Form, 0x1b>(k);
  Store(keys + 36, k);
  k = Next128<Form, 0x36>(k);
  Store(keys + 40, k);
}

// The key of the current gate for AES-192 and AES-256, in a buffer that
// the key expansion of the block functions reads.
template <int Rounds>
class GateKey {
 public:
  static constexpr int kBytes = 4 * (Rounds - 6);
  static constexpr std::uint64_t kBlocks = 2;

  HALVEX_AESNI explicit GateKey(const std::uint8_t* key) {
    for (int i = 0; i < kBytes; ++i) FKey[i] = key[i];
  }
  ~GateKey() { WipeMemory(FKey, sizeof FKey); }
  HALVEX_AESNI void Save(std::uint8_t* key) const {
    for (int i = 0; i < kBytes; ++i) key[i] = FKey[i];
  }
  HALVEX_AESNI void Expand(std::uint32_t* keys) const {
    rijndael::aesni::ExpandEncryptKey(FKey, kBytes, keys);
  }
  // The key from the two keystream blocks after offset output blocks (the
  // last 8 bytes of the second block of a 24-byte key are discarded).
  HALVEX_AESNI void Next(const std::uint32_t* keys, __m128i value, std::uint64_t offset) {
    __m128i x[2];
    KeystreamLanes<Rounds, 2>(keys, value, offset, x);
    Store(FKey, x[0]);
    if constexpr (Rounds == 12) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(FKey + 16), x[1]);
    } else {
      Store(FKey + 16, x[1]);
    }
    x[0] = x[1] = _mm_setzero_si128();
  }

 private:
  alignas(16) std::uint8_t FKey[32];
};

// AES-128 runs the software pipeline below with the chain interleaved
// into the output blocks instruction by instruction: a long run of chain
// instructions, each waiting for the one before, would fill the
// scheduler and hold back the independent output blocks behind it.
constexpr int kRcon[10] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x1b, 0x36};

// Round R of the interleaved gate: the next key's expansion step R (stored
// into next_keys), round R of the key block under it, and round R of the
// output lanes under the current schedule.
template <TKeyStep Form, int R, int Lanes>
HALVEX_AESNI inline void InterleavedRound(const std::uint32_t* keys, std::uint32_t* next_keys,
                                          __m128i& rk, __m128i& key_block, __m128i* x) {
  rk = Next128<Form, kRcon[R - 1]>(rk);
  Store(next_keys + 4 * R, rk);
  const __m128i k = Load(keys + 4 * R);
  if constexpr (R < 10) {
    key_block = _mm_aesenc_si128(key_block, rk);
#pragma GCC unroll 8
    for (int i = 0; i < Lanes; ++i) x[i] = _mm_aesenc_si128(x[i], k);
  } else {
    key_block = _mm_aesenclast_si128(key_block, rk);
#pragma GCC unroll 8
    for (int i = 0; i < Lanes; ++i) x[i] = _mm_aesenclast_si128(x[i], k);
  }
}

template <TKeyStep Form, int Lanes, int... R>
HALVEX_AESNI inline void InterleavedRounds(const std::uint32_t* keys, std::uint32_t* next_keys,
                                           __m128i& rk, __m128i& key_block, __m128i* x,
                                           std::integer_sequence<int, R...>) {
  (InterleavedRound<Form, R + 1, Lanes>(keys, next_keys, rk, key_block, x), ...);
}

// count (at most Lanes) output blocks from value + 1 under keys, while
// key (the next gate's key) is expanded into next_keys and replaced by
// E(key, key_counter), the key after it.
template <TKeyStep Form, int Lanes>
HALVEX_AESNI inline void InterleavedGate(const std::uint32_t* keys, __m128i value,
                                         std::uint8_t* out, std::size_t count,
                                         std::uint32_t* next_keys, __m128i& key,
                                         __m128i key_counter) {
  __m128i x[Lanes];
  CounterLanes<Lanes>(value, 0, x);
  __m128i rk = key;
  Store(next_keys, rk);
  __m128i key_block = _mm_xor_si128(key_counter, rk);
  const __m128i first = Load(keys);
#pragma GCC unroll 8
  for (int i = 0; i < Lanes; ++i) x[i] = _mm_xor_si128(x[i], first);
  InterleavedRounds<Form, Lanes>(keys, next_keys, rk, key_block, x,
                                 std::make_integer_sequence<int, 10>{});
  key = key_block;
#pragma GCC unroll 8
  for (std::size_t i = 0; i < static_cast<std::size_t>(Lanes); ++i) {
    if (i < count) Store(out + 16 * i, x[i]);
    x[i] = _mm_setzero_si128();
  }
  rk = key_block = _mm_setzero_si128();
}

template <TKeyStep Form>
HALVEX_AESNI inline void InterleavedOutput(const std::uint32_t* keys, __m128i value,
                                           std::uint8_t* out, std::size_t count,
                                           std::uint32_t* next_keys, __m128i& key,
                                           __m128i key_counter) {
  if (count > 4) {
    InterleavedGate<Form, kLanes>(keys, value, out, count, next_keys, key, key_counter);
  } else if (count > 2) {
    InterleavedGate<Form, 4>(keys, value, out, count, next_keys, key, key_counter);
  } else if (count == 2) {
    InterleavedGate<Form, 2>(keys, value, out, count, next_keys, key, key_counter);
  } else {
    InterleavedGate<Form, 1>(keys, value, out, count, next_keys, key, key_counter);
  }
}

template <TKeyStep Form>
HALVEX_AESNI void Gated128(std::uint8_t* key, std::uint8_t* counter, std::uint8_t* out,
                           std::size_t first_blocks, std::size_t gate_blocks, std::size_t gates) {
  alignas(16) std::uint32_t keys[2][rijndael::ScheduleWords(10)];
  __m128i value = ByteSwap(Load(counter));
  // k: the key of the gate after the one whose output is being produced.
  __m128i k = Load(key);
  if (gates > 0) {
    Expand128<Form>(k, keys[0]);
    KeystreamLanes<10, 1>(keys[0], value, first_blocks, &k);
  }
  for (std::size_t g = 0; g < gates; ++g) {
    const std::size_t blocks = g == 0 ? first_blocks : gate_blocks;
    const std::uint32_t* current = keys[g & 1];
    const __m128i next_value = AddToCounter(value, blocks + 1);
    std::size_t done = 0;
    if (g + 1 < gates) {
      const __m128i key_counter = ByteSwap(AddToCounter(next_value, gate_blocks + 1));
      done = std::min<std::size_t>(blocks, kLanes);
      InterleavedOutput<Form>(current, value, out, done, keys[(g + 1) & 1], k, key_counter);
    }
    OutputBlocks<10>(current, AddToCounter(value, done), out + 16 * done, blocks - done);
    out += 16 * blocks;
    value = next_value;
  }
  Store(key, k);
  Store(counter, ByteSwap(value));
  k = _mm_setzero_si128();
  WipeMemory(keys, sizeof keys);
}

// The gates as a software pipeline one gate deep: while the output blocks
// of gate g are encrypted, the schedule of gate g + 1 and its key blocks
// (the chain to the next key) are already under way. The chain comes
// first in program order, so it wins the AES units over the output
// blocks, which only fill the gaps in it. Two schedules alternate.
template <int Rounds>
HALVEX_AESNI void Gated(std::uint8_t* key, std::uint8_t* counter, std::uint8_t* out,
                        std::size_t first_blocks, std::size_t gate_blocks, std::size_t gates) {
  constexpr int kWords = rijndael::ScheduleWords(Rounds);
  alignas(16) std::uint32_t keys[2][kWords];
  GateKey<Rounds> k(key);
  __m128i value = ByteSwap(Load(counter));
  if (gates > 0) {
    k.Expand(keys[0]);
    k.Next(keys[0], value, first_blocks);
  }
  for (std::size_t g = 0; g < gates; ++g) {
    const std::size_t blocks = g == 0 ? first_blocks : gate_blocks;
    const __m128i next_value = AddToCounter(value, blocks + GateKey<Rounds>::kBlocks);
    if (g + 1 < gates) {
      std::uint32_t* next_keys = keys[(g + 1) & 1];
      k.Expand(next_keys);
      k.Next(next_keys, next_value, gate_blocks);
    }
    OutputBlocks<Rounds>(keys[g & 1], value, out, blocks);
    out += 16 * blocks;
    value = next_value;
  }
  k.Save(key);
  Store(counter, ByteSwap(value));
  WipeMemory(keys, sizeof keys);
}

}  // namespace

bool GatedCTRAvailable() noexcept { return rijndael::UsesAESNI(); }

void GatedCTRKeystream(std::uint8_t* key, int key_bytes, std::uint8_t* counter, std::uint8_t* out,
                       std::size_t first_blocks, std::size_t gate_blocks, std::size_t gates) {
  HALVEX_ASSERT("GatedCTR", GatedCTRAvailable(), "AES-NI is not in use");
  switch (key_bytes) {
    case 16:
      if (rijndael::aesni::KeyStep() == TKeyStep::kShuffleEnclast)
        return Gated128<TKeyStep::kShuffleEnclast>(key, counter, out, first_blocks, gate_blocks,
                                                   gates);
      return Gated128<TKeyStep::kKeygenAssist>(key, counter, out, first_blocks, gate_blocks, gates);
    case 24: return Gated<12>(key, counter, out, first_blocks, gate_blocks, gates);
    case 32: return Gated<14>(key, counter, out, first_blocks, gate_blocks, gates);
    default: HALVEX_ASSERT("GatedCTR", false, "Invalid key size");
  }
}

}  // namespace halvex
