// SHA-1 (FIPS 180-4): the portable block function and the class.
#include <cstring>
#include <utility>

#include "toolkit/sym/hash/hash.h"
#include "toolkit/sym/hash/internal/hash_bytes.h"
#include "toolkit/sym/hash/internal/hash_kernels.h"
#include "toolkit/util/cpu.h"

namespace halvex {
namespace hash_detail {

// The processor is queried on the first call only; initialisation of a local static is
// thread-safe. All three features are required together, and SHA-256 relies on the same answer.
bool UseShaExtensions() noexcept {
  static const bool use =
      CpuHas(CpuFeature::SHA) && CpuHas(CpuFeature::SSSE3) && CpuHas(CpuFeature::SSE41);
  return use;
}

namespace {

// Changes only e and b: e receives the new value and takes the a role in the next round, and b is
// rotated. The range of t selects the function and constant at compile time.
template <int t>
inline __attribute__((always_inline)) void Sha1Round(std::uint32_t& a, std::uint32_t& b,
                                                     std::uint32_t& c, std::uint32_t& d,
                                                     std::uint32_t& e, const std::uint32_t* w) {
  std::uint32_t f, k;
  if constexpr (t < 20) {
    f = d ^ (b & (c ^ d));
    k = 0x5A827999;
  } else if constexpr (t < 40) {
    f = b ^ c ^ d;
    k = 0x6ED9EBA1;
  } else if constexpr (t < 60) {
    // Majority of the three bits: with b = 1, c = 0 and d = 1, b & c is 0 but d & (b | c) is 1, so
    // the result is 1.
    f = (b & c) | (d & (b | c));
    k = 0x8F1BBCDC;
  } else {
    f = b ^ c ^ d;
    k = 0xCA62C1D6;
  }
  e += Rotl32(a, 5) + f + k + w[t];
  // Comes after f has been formed, since f uses b before its rotation.
  b = Rotl32(b, 30);
}

// The five working variables rotate roles each round; the rounds are
// unrolled in groups of five so that no moves are needed.
template <int t>
inline __attribute__((always_inline)) void Sha1Five(std::uint32_t& a, std::uint32_t& b,
                                                    std::uint32_t& c, std::uint32_t& d,
                                                    std::uint32_t& e, const std::uint32_t* w) {
  Sha1Round<t>(a, b, c, d, e, w);
  Sha1Round<t + 1>(e, a, b, c, d, w);
  Sha1Round<t + 2>(d, e, a, b, c, w);
  Sha1Round<t + 3>(c, d, e, a, b, w);
  Sha1Round<t + 4>(b, c, d, e, a, w);
}

// With g from 0 to 15 the groups start at rounds 0, 5 and so on up to 75. The comma fold keeps
// them in order.
template <int... g>
inline __attribute__((always_inline)) void Sha1AllRounds(std::uint32_t& a, std::uint32_t& b,
                                                         std::uint32_t& c, std::uint32_t& d,
                                                         std::uint32_t& e, const std::uint32_t* w,
                                                         std::integer_sequence<int, g...>) {
  (Sha1Five<g * 5>(a, b, c, d, e, w), ...);
}

}  // namespace

// Takes and returns the state as host-order words; zero blocks leave it unchanged.
void Sha1BlocksPortable(std::uint32_t state[5], const std::uint8_t* data,
                        std::size_t blocks) noexcept {
  std::uint32_t w[80];
  for (; blocks > 0; --blocks, data += 64) {
    // The whole schedule is expanded before the rounds.
    for (int t = 0; t < 16; ++t) w[t] = LoadBE32(data + 4 * t);
    // Must run upwards, as each word builds on earlier ones: w[16] comes from w[13], w[8], w[2]
    // and w[0], and w[19] already needs w[16].
    for (int t = 16; t < 80; ++t) w[t] = Rotl32(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    Sha1AllRounds(a, b, c, d, e, w, std::make_integer_sequence<int, 16>{});
    // The 80 rounds are a whole number of role cycles of five, so each variable lines up with its
    // own state word.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
  }
  ClearWorkingCopy(w, sizeof w);
}

}  // namespace hash_detail

using namespace hash_detail;

// The state bytes are big-endian, unlike those of MD5: 0x67452301 is stored as 67 45 23 01.
void TSHA1::Init() noexcept {
  static constexpr std::uint32_t kInitial[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476,
                                                0xC3D2E1F0};
  for (int i = 0; i < 5; ++i) StoreBE32(FState + 4 * i, kInitial[i]);
}

void TSHA1::Compress() noexcept { TSHA1::CompressBlocks(FBuffer, 1); }

void TSHA1::CompressBlocks(const std::uint8_t* data, std::size_t blocks) noexcept {
  std::uint32_t h[5];
  for (int i = 0; i < 5; ++i) h[i] = LoadBE32(FState + 4 * i);
  // Both functions take the same host-order words and block count, so the choice affects speed but
  // not the result, and the conversions around it are shared.
  if (UseShaExtensions()) {
    Sha1BlocksNi(h, data, blocks);
  } else {
    Sha1BlocksPortable(h, data, blocks);
  }
  for (int i = 0; i < 5; ++i) StoreBE32(FState + 4 * i, h[i]);
  ClearWorkingCopy(h, sizeof h);
}

}  // namespace halvex
