// SHA-256 and SHA-224 (FIPS 180-4): the portable block function and the
// classes. SHA-224 is SHA-256 with its own initial value.
#include <cstring>
#include <utility>

#include "toolkit/sym/hash/hash.h"
#include "toolkit/sym/hash/internal/hash_bytes.h"
#include "toolkit/sym/hash/internal/hash_kernels.h"

namespace halvex {
namespace hash_detail {

// The internal header declares this table extern, which gives it external linkage; without that
// declaration a const at namespace scope would be private to its source file.
alignas(16) const std::uint32_t kSha256RoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

namespace {

// One round; the eight working variables rotate roles instead of moving.
template <int t>
inline __attribute__((always_inline)) void Sha256Round(std::uint32_t a, std::uint32_t b,
                                                       std::uint32_t c, std::uint32_t& d,
                                                       std::uint32_t e, std::uint32_t f,
                                                       std::uint32_t g, std::uint32_t& h,
                                                       const std::uint32_t* w) {
  // t1 reads h before it is overwritten below. The middle term picks bits of f where e is 1 and of
  // g where e is 0.
  const std::uint32_t t1 = h + (Rotr32(e, 6) ^ Rotr32(e, 11) ^ Rotr32(e, 25)) +
                           (g ^ (e & (f ^ g))) + kSha256RoundConstants[t] + w[t];
  // The second term is the majority of a, b and c.
  const std::uint32_t t2 =
      (Rotr32(a, 2) ^ Rotr32(a, 13) ^ Rotr32(a, 22)) + ((a & b) | (c & (a | b)));
  // Only d and h change. In the next round d plays e and h plays a, so their references must be
  // passed in those positions.
  d += t1;
  h = t1 + t2;
}

// Each call shifts the list by one: v[7], written as h in the first round, leads the second as a.
// After eight rounds each role is at its original index, so groups can be chained without moving
// values.
template <int t>
inline __attribute__((always_inline)) void Sha256Eight(std::uint32_t* v, const std::uint32_t* w) {
  Sha256Round<t + 0>(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], w);
  Sha256Round<t + 1>(v[7], v[0], v[1], v[2], v[3], v[4], v[5], v[6], w);
  Sha256Round<t + 2>(v[6], v[7], v[0], v[1], v[2], v[3], v[4], v[5], w);
  Sha256Round<t + 3>(v[5], v[6], v[7], v[0], v[1], v[2], v[3], v[4], w);
  Sha256Round<t + 4>(v[4], v[5], v[6], v[7], v[0], v[1], v[2], v[3], w);
  Sha256Round<t + 5>(v[3], v[4], v[5], v[6], v[7], v[0], v[1], v[2], w);
  Sha256Round<t + 6>(v[2], v[3], v[4], v[5], v[6], v[7], v[0], v[1], w);
  Sha256Round<t + 7>(v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[0], w);
}

// Eight groups starting at rounds 0, 8 and so on up to 56 make the 64 rounds, kept in order by the
// comma fold.
template <int... g>
inline __attribute__((always_inline)) void Sha256AllRounds(std::uint32_t* v, const std::uint32_t* w,
                                                           std::integer_sequence<int, g...>) {
  (Sha256Eight<g * 8>(v, w), ...);
}

}  // namespace

void Sha256BlocksPortable(std::uint32_t state[8], const std::uint8_t* data,
                          std::size_t blocks) noexcept {
  std::uint32_t w[64];
  std::uint32_t v[8];
  for (; blocks > 0; --blocks, data += 64) {
    for (int t = 0; t < 16; ++t) w[t] = LoadBE32(data + 4 * t);
    // Extends the sixteen loaded words to 64, in ascending order because later words use earlier
    // results. For example, w[16] is w[0] + s0 of w[1] + w[9] + s1 of w[14]. The last term of s0
    // and of s1 is a plain shift, not a rotation.
    for (int t = 16; t < 64; ++t) {
      const std::uint32_t s0 = Rotr32(w[t - 15], 7) ^ Rotr32(w[t - 15], 18) ^ (w[t - 15] >> 3);
      const std::uint32_t s1 = Rotr32(w[t - 2], 17) ^ Rotr32(w[t - 2], 19) ^ (w[t - 2] >> 10);
      w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    // The rounds work on a copy because the old state is added back afterwards.
    std::memcpy(v, state, sizeof v);
    Sha256AllRounds(v, w, std::make_integer_sequence<int, 8>{});
    for (int i = 0; i < 8; ++i) state[i] += v[i];
  }
  // The schedule and the variables are overwritten for each block, so clearing them once at the
  // end covers the whole run.
  ClearWorkingCopy(w, sizeof w);
  ClearWorkingCopy(v, sizeof v);
}

}  // namespace hash_detail

using namespace hash_detail;

namespace {

// Taking the array by reference makes the compiler reject any initial value that does not have
// exactly eight words. The destination needs room for 32 bytes, written big-endian.
void LoadInitial(std::uint8_t* state, const std::uint32_t (&initial)[8]) noexcept {
  for (int i = 0; i < 8; ++i) StoreBE32(state + 4 * i, initial[i]);
}

}  // namespace

void TSHA256::Init() noexcept {
  static constexpr std::uint32_t kInitial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                                0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  LoadInitial(FState, kInitial);
}

// All eight words are set although the digest has only 28 bytes, because the compression works on
// the full 32-byte state and the eighth word influences the others.
void TSHA224::Init() noexcept {
  static constexpr std::uint32_t kInitial[8] = {0xc1059ed8, 0x367cd507, 0x3070dd17, 0xf70e5939,
                                                0xffc00b31, 0x68581511, 0x64f98fa7, 0xbefa4fa4};
  LoadInitial(FState, kInitial);
}

// Expects a full 64-byte block in FBuffer and goes through the same path as bulk data, so both get
// the same choice of block function.
void TSHA256::Compress() noexcept { TSHA256::CompressBlocks(FBuffer, 1); }

void TSHA256::CompressBlocks(const std::uint8_t* data, std::size_t blocks) noexcept {
  std::uint32_t h[8];
  // The load here and the store at the end must use the same byte order as LoadInitial, or the
  // chaining value would be scrambled between calls.
  for (int i = 0; i < 8; ++i) h[i] = LoadBE32(FState + 4 * i);
  if (UseShaExtensions()) {
    Sha256BlocksNi(h, data, blocks);
  } else {
    Sha256BlocksPortable(h, data, blocks);
  }
  for (int i = 0; i < 8; ++i) StoreBE32(FState + 4 * i, h[i]);
  ClearWorkingCopy(h, sizeof h);
}

}  // namespace halvex
