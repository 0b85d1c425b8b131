// RIPEMD-160 (ISO/IEC 10118-3): the block function and the class. Two
// parallel lines of 80 steps each; the state words are kept little-endian.
#include <cstring>
#include <utility>

#include "toolkit/sym/hash/hash.h"
#include "toolkit/sym/hash/internal/hash_bytes.h"

namespace halvex {
namespace {

using namespace hash_detail;

// Message word order and rotation amounts of the left and right lines.
constexpr int kR[80] = {0,  1, 2,  3, 4,  5,  6, 7,  8, 9,  10, 11, 12, 13, 14, 15, 7,  4,  13, 1,
                        10, 6, 15, 3, 12, 0,  9, 5,  2, 14, 11, 8,  3,  10, 14, 4,  9,  15, 8,  1,
                        2,  7, 0,  6, 13, 11, 5, 12, 1, 9,  11, 10, 0,  8,  12, 4,  13, 3,  7,  15,
                        14, 5, 6,  2, 4,  0,  5, 9,  7, 12, 2,  10, 14, 1,  3,  8,  11, 6,  15, 13};
// Each group of sixteen entries, here as in kR, is a permutation of 0 to 15, so each line reads
// every message word exactly once per round.
constexpr int kRR[80] = {5,  14, 7,  0, 9, 2,  11, 4,  13, 6,  15, 8,  1,  10, 3,  12,
                         6,  11, 3,  7, 0, 13, 5,  10, 14, 15, 8,  12, 4,  9,  1,  2,
                         15, 5,  1,  3, 7, 14, 6,  9,  11, 8,  12, 2,  10, 0,  4,  13,
                         8,  6,  4,  1, 3, 11, 15, 0,  5,  12, 2,  13, 9,  7,  10, 14,
                         12, 15, 10, 4, 1, 5,  8,  7,  6,  2,  13, 14, 0,  3,  9,  11};
// The amounts in both rotation tables lie between 5 and 15. Rotl32 also shifts right by 32 - n, so
// an entry of 0 would shift by 32, which is undefined.
constexpr int kS[80] = {11, 14, 15, 12, 5,  8,  7,  9,  11, 13, 14, 15, 6,  7,  9,  8,
                        7,  6,  8,  13, 11, 9,  7,  15, 7,  12, 15, 9,  11, 7,  13, 12,
                        11, 13, 6,  7,  14, 9,  13, 15, 14, 8,  13, 6,  5,  12, 7,  5,
                        11, 12, 14, 15, 14, 15, 9,  8,  9,  14, 5,  6,  8,  6,  5,  12,
                        9,  15, 5,  11, 6,  8,  13, 12, 5,  12, 13, 14, 11, 8,  5,  6};
constexpr int kSR[80] = {8,  9,  9,  11, 13, 15, 15, 5,  7,  7,  8,  11, 14, 14, 12, 6,
                         9,  13, 15, 7,  12, 8,  9,  11, 7,  7,  12, 7,  6,  15, 13, 11,
                         9,  7,  15, 11, 8,  6,  6,  14, 12, 13, 5,  14, 13, 13, 7,  5,
                         15, 5,  8,  11, 14, 14, 6,  14, 6,  9,  12, 9,  12, 5,  15, 8,
                         8,  5,  12, 9,  12, 5,  14, 6,  8,  13, 6,  5,  15, 13, 11, 11};
// One additive constant per round of 16 steps. The left line adds zero in its first round, the
// right line in its last.
constexpr std::uint32_t kKL[5] = {0x00000000, 0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC, 0xA953FD4E};
constexpr std::uint32_t kKR[5] = {0x50A28BE6, 0x5C4DD124, 0x6D703EF3, 0x7A6D76E9, 0x00000000};

// The round number is a template argument, so the choice is made at compile time and costs no
// branch per step. Numbers other than 0 to 3 fall through to the last form, which serves round 4.
template <int round>
inline __attribute__((always_inline)) std::uint32_t F(std::uint32_t x, std::uint32_t y,
                                                      std::uint32_t z) {
  if constexpr (round == 0) {
    return x ^ y ^ z;
  } else if constexpr (round == 1) {
    return z ^ (x & (y ^ z));
  } else if constexpr (round == 2) {
    return (x | ~y) ^ z;
  } else if constexpr (round == 3) {
    // The same choice as in round 1 with the roles changed: z selects, taking x where its bit is 1
    // and y where it is 0.
    return y ^ (z & (x ^ y));
  } else {
    return x ^ (y | ~z);
  }
}

// Step j of both lines; the working variables rotate roles every step.
template <int j>
inline __attribute__((always_inline)) void Step(std::uint32_t& a, std::uint32_t b, std::uint32_t& c,
                                                std::uint32_t d, std::uint32_t e, std::uint32_t& ar,
                                                std::uint32_t br, std::uint32_t& cr,
                                                std::uint32_t dr, std::uint32_t er,
                                                const std::uint32_t* x) {
  // For j = 20 the round is 1: the left line uses F<1>, word 10, constant 0x5A827999 and rotation
  // 11, while the right line uses F<3>, word 0, constant 0x5C4DD124 and rotation 12.
  constexpr int round = j / 16;
  a = Rotl32(a + F<round>(b, c, d) + x[kR[j]] + kKL[round], kS[j]) + e;
  // This must follow the line above, whose F needs c before its rotation. Only a and c change in a
  // step, which is why only they are passed by reference.
  c = Rotl32(c, 10);
  // The right line goes through the five functions in reverse, hence 4 - round: it begins with
  // F<4> and ends with F<0>.
  ar = Rotl32(ar + F<4 - round>(br, cr, dr) + x[kRR[j]] + kKR[round], kSR[j]) + er;
  cr = Rotl32(cr, 10);
}

// Performs five steps on both lines, shifting the argument list by one place each time so that no
// values are moved. After the fifth, every role is back at its starting index, which lets the next
// group begin with v[0] and w[0] again.
template <int j>
inline __attribute__((always_inline)) void Five(std::uint32_t* v, std::uint32_t* w,
                                                const std::uint32_t* x) {
  Step<j>(v[0], v[1], v[2], v[3], v[4], w[0], w[1], w[2], w[3], w[4], x);
  Step<j + 1>(v[4], v[0], v[1], v[2], v[3], w[4], w[0], w[1], w[2], w[3], x);
  Step<j + 2>(v[3], v[4], v[0], v[1], v[2], w[3], w[4], w[0], w[1], w[2], x);
  Step<j + 3>(v[2], v[3], v[4], v[0], v[1], w[2], w[3], w[4], w[0], w[1], x);
  Step<j + 4>(v[1], v[2], v[3], v[4], v[0], w[1], w[2], w[3], w[4], w[0], x);
}

// Expands to Five<0>, Five<5> and so on up to Five<75> for g from 0 to 15, 80 steps in all. The
// fold over the comma operator guarantees left-to-right order, which matters as each group
// continues from the last.
template <int... g>
inline __attribute__((always_inline)) void AllSteps(std::uint32_t* v, std::uint32_t* w,
                                                    const std::uint32_t* x,
                                                    std::integer_sequence<int, g...>) {
  (Five<g * 5>(v, w, x), ...);
}

void Blocks(std::uint32_t h[5], const std::uint8_t* data, std::size_t blocks) noexcept {
  std::uint32_t x[16];
  std::uint32_t v[5];
  std::uint32_t w[5];
  for (; blocks > 0; --blocks, data += 64) {
    for (int i = 0; i < 16; ++i) x[i] = LoadLE32(data + 4 * i);
    // Both lines start from the same chaining value and do not meet until the block's end; h
    // itself must stay intact for the final sums.
    std::memcpy(v, h, sizeof v);
    std::memcpy(w, h, sizeof w);
    AllSteps(v, w, x, std::make_integer_sequence<int, 16>{});
    // The sums combine the lines crosswise, each taking a different word from h, v and w. The new
    // h[0] is computed first because it needs the old h[1], and stored last because h[4] still
    // needs the old h[0].
    const std::uint32_t t = h[1] + v[2] + w[3];
    h[1] = h[2] + v[3] + w[4];
    h[2] = h[3] + v[4] + w[0];
    h[3] = h[4] + v[0] + w[1];
    h[4] = h[0] + v[1] + w[2];
    h[0] = t;
  }
  ClearWorkingCopy(x, sizeof x);
  ClearWorkingCopy(v, sizeof v);
  ClearWorkingCopy(w, sizeof w);
}

}  // namespace

// Writes the five starting words low byte first, so 0xC3D2E1F0 becomes F0 E1 D2 C3. CompressBlocks
// must load them in the same order.
void TRipeMD160::Init() noexcept {
  static constexpr std::uint32_t kInitial[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476,
                                                0xC3D2E1F0};
  for (int i = 0; i < 5; ++i) StoreLE32(FState + 4 * i, kInitial[i]);
}

void TRipeMD160::Compress() noexcept { TRipeMD160::CompressBlocks(FBuffer, 1); }

// Loads the state into host words, runs all blocks and writes it back, so after the last block
// FState already holds the digest bytes in order. The local copy is then cleared, as it equals the
// state.
void TRipeMD160::CompressBlocks(const std::uint8_t* data, std::size_t blocks) noexcept {
  std::uint32_t h[5];
  for (int i = 0; i < 5; ++i) h[i] = LoadLE32(FState + 4 * i);
  Blocks(h, data, blocks);
  for (int i = 0; i < 5; ++i) StoreLE32(FState + 4 * i, h[i]);
  ClearWorkingCopy(h, sizeof h);
}

}  // namespace halvex
