// AES with the AES-NI instructions. Independent blocks (ECB, CTR, CBC and
// CFB decryption) go eight at a time so the pipelined AES units stay busy;
// CBC and CFB encryption and OFB are sequential by nature and keep their
// round keys in registers. Only called when the CPU reports AES-NI.
#include <immintrin.h>

#include <cstring>

#include "toolkit/sym/cipher/internal/rijndael_core.h"
#include "toolkit/sym/cipher/x86/aesni_common.h"

namespace halvex::rijndael::aesni {
namespace {

constexpr int kLanes = 8;

struct Schedule {
  __m128i k[kMaxRounds + 1];
  int rounds;
};

HALVEX_AESNI inline void LoadSchedule(const std::uint32_t* keys, int rounds, Schedule& s) {
  s.rounds = rounds;
  for (int r = 0; r <= rounds; ++r) s.k[r] = Load(keys + 4 * r);
}

// The schedule is a copy of key material on the stack.
HALVEX_AESNI inline void WipeSchedule(Schedule& s) {
  for (__m128i& k : s.k) k = _mm_setzero_si128();
  asm volatile("" : : "r"(&s) : "memory");
}

HALVEX_AESNI inline __m128i EncryptOne(const Schedule& s, __m128i x) {
  x = _mm_xor_si128(x, s.k[0]);
  for (int r = 1; r < s.rounds; ++r) x = _mm_aesenc_si128(x, s.k[r]);
  return _mm_aesenclast_si128(x, s.k[s.rounds]);
}

HALVEX_AESNI inline __m128i DecryptOne(const Schedule& s, __m128i x) {
  x = _mm_xor_si128(x, s.k[0]);
  for (int r = 1; r < s.rounds; ++r) x = _mm_aesdec_si128(x, s.k[r]);
  return _mm_aesdeclast_si128(x, s.k[s.rounds]);
}

// Rounds is a template argument so the round loop unrolls completely.
template <int Rounds>
HALVEX_AESNI inline void EncryptLanes(const Schedule& s, __m128i* x) {
#pragma GCC unroll 8
  for (int i = 0; i < kLanes; ++i) x[i] = _mm_xor_si128(x[i], s.k[0]);
#pragma GCC unroll 14
  for (int r = 1; r < Rounds; ++r) {
    const __m128i k = s.k[r];
#pragma GCC unroll 8
    for (int i = 0; i < kLanes; ++i) x[i] = _mm_aesenc_si128(x[i], k);
  }
  const __m128i last = s.k[Rounds];
#pragma GCC unroll 8
  for (int i = 0; i < kLanes; ++i) x[i] = _mm_aesenclast_si128(x[i], last);
}

template <int Rounds>
HALVEX_AESNI inline void DecryptLanes(const Schedule& s, __m128i* x) {
#pragma GCC unroll 8
  for (int i = 0; i < kLanes; ++i) x[i] = _mm_xor_si128(x[i], s.k[0]);
#pragma GCC unroll 14
  for (int r = 1; r < Rounds; ++r) {
    const __m128i k = s.k[r];
#pragma GCC unroll 8
    for (int i = 0; i < kLanes; ++i) x[i] = _mm_aesdec_si128(x[i], k);
  }
  const __m128i last = s.k[Rounds];
#pragma GCC unroll 8
  for (int i = 0; i < kLanes; ++i) x[i] = _mm_aesdeclast_si128(x[i], last);
}

// One block straight from the key schedule in memory: the stream modes
// call this per block, so it copies nothing.
HALVEX_AESNI inline void EncryptSingle(const std::uint32_t* keys, int rounds,
                                       const std::uint8_t* in, std::uint8_t* out) {
  __m128i x = _mm_xor_si128(Load(in), Load(keys));
  for (int r = 1; r < rounds; ++r) x = _mm_aesenc_si128(x, Load(keys + 4 * r));
  Store(out, _mm_aesenclast_si128(x, Load(keys + 4 * rounds)));
}

HALVEX_AESNI inline void DecryptSingle(const std::uint32_t* keys, int rounds,
                                       const std::uint8_t* in, std::uint8_t* out) {
  __m128i x = _mm_xor_si128(Load(in), Load(keys));
  for (int r = 1; r < rounds; ++r) x = _mm_aesdec_si128(x, Load(keys + 4 * r));
  Store(out, _mm_aesdeclast_si128(x, Load(keys + 4 * rounds)));
}

}  // namespace

template <int Rounds>
HALVEX_AESNI void EncryptBlocksRounds(const std::uint32_t* keys, int rounds, const std::uint8_t* in,
                                      std::uint8_t* out, std::size_t blocks) {
  Schedule s;
  LoadSchedule(keys, rounds, s);
  for (; blocks >= kLanes; blocks -= kLanes, in += 16 * kLanes, out += 16 * kLanes) {
    __m128i x[kLanes];
#pragma GCC unroll 8
    for (int i = 0; i < kLanes; ++i) x[i] = Load(in + 16 * i);
    EncryptLanes<Rounds>(s, x);
#pragma GCC unroll 8
    for (int i = 0; i < kLanes; ++i) Store(out + 16 * i, x[i]);
  }
  for (; blocks > 0; --blocks, in += 16, out += 16) Store(out, EncryptOne(s, Load(in)));
  WipeSchedule(s);
}

HALVEX_AESNI void EncryptBlocks(const std::uint32_t* keys, int rounds, const std::uint8_t* in,
                                std::uint8_t* out, std::size_t blocks) noexcept {
  if (blocks == 1) return EncryptSingle(keys, rounds, in, out);
  switch (rounds) {
    case 10: return EncryptBlocksRounds<10>(keys, rounds, in, out, blocks);
    case 12: return EncryptBlocksRounds<12>(keys, rounds, in, out, blocks);
    default: return EncryptBlocksRounds<14>(keys, rounds, in, out, blocks);
  }
}

template <int Rounds>
HALVEX_AESNI void DecryptBlocksRounds(const std::uint32_t* keys, int rounds, const std::uint8_t* in,
                                      std::uint8_t* out, std::size_t blocks) {
  Schedule s;
  LoadSchedule(keys, rounds, s);
  for (; blocks >= kLanes; blocks -= kLanes, in += 16 * kLanes, out += 16 * kLanes) {
    __m128i x[kLanes];
#pragma GCC unroll 8
    for (int i = 0; i < kLanes; ++i) x[i] = Load(in + 16 * i);
    DecryptLanes<Rounds>(s, x);
#pragma GCC unroll 8
    for (int i = 0; i < kLanes; ++i) Store(out + 16 * i, x[i]);
  }
  for (; blocks > 0; --blocks, in += 16, out += 16) Store(out, DecryptOne(s, Load(in)));
  WipeSchedule(s);
}

HALVEX_AESNI void DecryptBlocks(const std::uint32_t* keys, int rounds, const std::uint8_t* in,
                                std::uint8_t* out, std::size_t blocks) noexcept {
  if (blocks == 1) return DecryptSingle(keys, rounds, in, out);
  switch (rounds) {
    case 10: return DecryptBlocksRounds<10>(keys, rounds, in, out, blocks);
    case 12: return DecryptBlocksRounds<12>(keys, rounds, in, out, blocks);
    default: return DecryptBlocksRounds<14>(keys, rounds, in, out, blocks);
  }
}

HALVEX_AESNI void EncryptCBC(const std::uint32_t* keys, int rounds, std::uint8_t* iv,
                             std::uint8_t* data, std::size_t blocks) noexcept {
  Schedule s;
  LoadSchedule(keys, rounds, s);
  __m128i chain = Load(iv);
  for (; blocks > 0; --blocks, data += 16) {
    chain = EncryptOne(s, _mm_xor_si128(chain, Load(data)));
    Store(data, chain);
  }
  Store(iv, chain);
  WipeSchedule(s);
}

// CBC and CFB decryption: each plain block needs the ciphertext block
// before it (the vector for the first), which is already known, so eight
// blocks run at once. CBC: P_i = D(C_i) ^ C_(i-1); CFB: P_i = E(C_(i-1)) ^ C_i.
template <int Rounds, bool kCFB>
HALVEX_AESNI void DecryptChainedRounds(const std::uint32_t* keys, int rounds, std::uint8_t* iv,
                                       std::uint8_t* data, std::size_t blocks) {
  Schedule s;
  LoadSchedule(keys, rounds, s);
  __m128i chain = Load(iv);
  for (; blocks >= kLanes; blocks -= kLanes, data += 16 * kLanes) {
    __m128i c[kLanes], x[kLanes];
#pragma GCC unroll 8
    for (int i = 0; i < kLanes; ++i) c[i] = Load(data + 16 * i);
#pragma GCC unroll 8
    for (int i = 0; i < kLanes; ++i) x[i] = kCFB ? (i == 0 ? chain : c[i - 1]) : c[i];
    if constexpr (kCFB) {
      EncryptLanes<Rounds>(s, x);
    } else {
      DecryptLanes<Rounds>(s, x);
    }
#pragma GCC unroll 8
    for (int i = 0; i < kLanes; ++i) {
      Store(data + 16 * i, _mm_xor_si128(x[i], kCFB ? c[i] : (i == 0 ? chain : c[i - 1])));
    }
    chain = c[kLanes - 1];
  }
  for (; blocks > 0; --blocks, data += 16) {
    const __m128i c = Load(data);
    Store(data,
          kCFB ? _mm_xor_si128(EncryptOne(s, chain), c) : _mm_xor_si128(DecryptOne(s, c), chain));
    chain = c;
  }
  Store(iv, chain);
  WipeSchedule(s);
}

template <bool kCFB>
HALVEX_AESNI void DecryptChained(const std::uint32_t* keys, int rounds, std::uint8_t* iv,
                                 std::uint8_t* data, std::size_t blocks) {
  switch (rounds) {
    case 10: return DecryptChainedRounds<10, kCFB>(keys, rounds, iv, data, blocks);
    case 12: return DecryptChainedRounds<12, kCFB>(keys, rounds, iv, data, blocks);
    default: return DecryptChainedRounds<14, kCFB>(keys, rounds, iv, data, blocks);
  }
}

HALVEX_AESNI void DecryptCBC(const std::uint32_t* keys, int rounds, std::uint8_t* iv,
                             std::uint8_t* data, std::size_t blocks) noexcept {
  DecryptChained<false>(keys, rounds, iv, data, blocks);
}

// Up to Lanes blocks of counter mode at once: count (1..Lanes) blocks are
// XORed into data; the spare lanes only keep the code branch-free. value
// is the little-endian counter, advanced by count.
template <int Rounds, int Lanes>
HALVEX_AESNI inline void CTRLanes(const std::uint32_t* keys, __m128i& value, std::uint8_t* data,
                                  std::size_t count) {
  const __m128i swap = ByteSwapMask();
  __m128i x[Lanes];
  const std::uint64_t low = static_cast<std::uint64_t>(_mm_cvtsi128_si64(value));
  if (low <= ~std::uint64_t{0} - Lanes) {
    // No carry into the high half within these lanes.
#pragma GCC unroll 8
    for (int i = 0; i < Lanes; ++i) {
      x[i] = _mm_shuffle_epi8(_mm_add_epi64(value, _mm_set_epi64x(0, i + 1)), swap);
    }
  } else {
    __m128i next = value;
    for (int i = 0; i < Lanes; ++i) {
      next = AddToCounter(next, 1);
      x[i] = _mm_shuffle_epi8(next, swap);
    }
  }
  EncryptLanesFrom<Rounds, Lanes>(keys, x);
#pragma GCC unroll 8
  for (std::size_t i = 0; i < static_cast<std::size_t>(Lanes); ++i) {
    if (i < count) Store(data + 16 * i, _mm_xor_si128(Load(data + 16 * i), x[i]));
  }
  value = AddToCounter(value, count);
}

template <int Rounds>
HALVEX_AESNI void XorCTRRounds(const std::uint32_t* keys, std::uint8_t* counter, std::uint8_t* data,
                               std::size_t blocks) {
  if (blocks == 0) return;
  const __m128i swap = ByteSwapMask();
  __m128i value = _mm_shuffle_epi8(Load(counter), swap);  // little-endian
  for (; blocks >= kLanes; blocks -= kLanes, data += 16 * kLanes) {
    CTRLanes<Rounds, kLanes>(keys, value, data, kLanes);
  }
  // The rest in one group of parallel lanes.
  if (blocks > 4) {
    CTRLanes<Rounds, kLanes>(keys, value, data, blocks);
  } else if (blocks > 2) {
    CTRLanes<Rounds, 4>(keys, value, data, blocks);
  } else if (blocks == 2) {
    CTRLanes<Rounds, 2>(keys, value, data, blocks);
  } else if (blocks == 1) {
    CTRLanes<Rounds, 1>(keys, value, data, blocks);
  }
  Store(counter, _mm_shuffle_epi8(value, swap));
}

HALVEX_AESNI void XorCTR(const std::uint32_t* keys, int rounds, std::uint8_t* counter,
                         std::uint8_t* data, std::size_t blocks) noexcept {
  switch (rounds) {
    case 10: return XorCTRRounds<10>(keys, counter, data, blocks);
    case 12: return XorCTRRounds<12>(keys, counter, data, blocks);
    default: return XorCTRRounds<14>(keys, counter, data, blocks);
  }
}

// CFB and OFB encryption are chains of one block each, like CBC
// encryption.
HALVEX_AESNI void EncryptCFB(const std::uint32_t* keys, int rounds, std::uint8_t* iv,
                             std::uint8_t* data, std::size_t blocks) noexcept {
  Schedule s;
  LoadSchedule(keys, rounds, s);
  __m128i chain = Load(iv);
  for (; blocks > 0; --blocks, data += 16) {
    chain = _mm_xor_si128(EncryptOne(s, chain), Load(data));
    Store(data, chain);
  }
  Store(iv, chain);
  WipeSchedule(s);
}

HALVEX_AESNI void DecryptCFB(const std::uint32_t* keys, int rounds, std::uint8_t* iv,
                             std::uint8_t* data, std::size_t blocks) noexcept {
  DecryptChained<true>(keys, rounds, iv, data, blocks);
}

HALVEX_AESNI void XorOFB(const std::uint32_t* keys, int rounds, std::uint8_t* iv,
                         std::uint8_t* data, std::size_t blocks) noexcept {
  Schedule s;
  LoadSchedule(keys, rounds, s);
  __m128i stream = Load(iv);
  for (; blocks > 0; --blocks, data += 16) {
    stream = EncryptOne(s, stream);
    Store(data, _mm_xor_si128(stream, Load(data)));
  }
  Store(iv, stream);
  stream = _mm_setzero_si128();
  WipeSchedule(s);
}

}  // namespace halvex::rijndael::aesni
