// MD5 (RFC 1321): the block function and the class. The state words are
// kept little-endian, the digest's byte order.
#include <cstring>

#include "toolkit/sym/hash/hash.h"
#include "toolkit/sym/hash/internal/hash_bytes.h"

namespace halvex {
namespace {

using namespace hash_detail;

// Bitwise choice: where x has a 1 the result takes the bit of y, elsewhere that of z. With x =
// 0xF0, y = 0xAA and z = 0x55, y ^ z is 0xFF, the mask leaves 0xF0, and the last xor gives 0xA5.
inline std::uint32_t F(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
  return z ^ (x & (y ^ z));
}
// (x & z) | (y & ~z): the two halves share no bits, so they may be added,
// and y & ~z does not wait for x, the value the previous step produced.
inline std::uint32_t G(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
  return (y & ~z) + (x & z);
}
inline std::uint32_t H(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return x ^ y ^ z; }
inline std::uint32_t I(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return y ^ (x | ~z); }

// One step: f is the round function, k the message word, s the rotation and t the additive
// constant. Only the first variable is written. The macro reads the array x from the enclosing
// scope and expands to two statements, so it cannot stand as the unbraced body of an if or a loop.
#define HALVEX_MD5_STEP(f, a, b, c, d, k, s, t) \
  a += f(b, c, d) + x[k] + t;                   \
  a = Rotl32(a, s) + b

// Runs the compression over consecutive 64-byte blocks, chaining through state. With blocks equal
// to 0 the state is left as it was. The data need not be aligned, because the loads go through
// memcpy.
void Blocks(std::uint32_t state[4], const std::uint8_t* data, std::size_t blocks) noexcept {
  std::uint32_t x[16];
  for (; blocks > 0; --blocks, data += 64) {
    // All sixteen words are loaded first because the later rounds read them again in other orders.
    for (int i = 0; i < 16; ++i) x[i] = LoadLE32(data + 4 * i);
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

    // Round one takes the words in order, with rotations cycling through 7, 12, 17 and 22.
    HALVEX_MD5_STEP(F, a, b, c, d, 0, 7, 0xd76aa478);
    // The roles move by one place instead of the values: the a just computed now stands in the b
    // position and d is the variable updated. Changing the argument order of a single step would
    // break the chain for all that follow.
    HALVEX_MD5_STEP(F, d, a, b, c, 1, 12, 0xe8c7b756);
    HALVEX_MD5_STEP(F, c, d, a, b, 2, 17, 0x242070db);
    HALVEX_MD5_STEP(F, b, c, d, a, 3, 22, 0xc1bdceee);
    HALVEX_MD5_STEP(F, a, b, c, d, 4, 7, 0xf57c0faf);
    HALVEX_MD5_STEP(F, d, a, b, c, 5, 12, 0x4787c62a);
    HALVEX_MD5_STEP(F, c, d, a, b, 6, 17, 0xa8304613);
    HALVEX_MD5_STEP(F, b, c, d, a, 7, 22, 0xfd469501);
    HALVEX_MD5_STEP(F, a, b, c, d, 8, 7, 0x698098d8);
    HALVEX_MD5_STEP(F, d, a, b, c, 9, 12, 0x8b44f7af);
    HALVEX_MD5_STEP(F, c, d, a, b, 10, 17, 0xffff5bb1);
    HALVEX_MD5_STEP(F, b, c, d, a, 11, 22, 0x895cd7be);
    HALVEX_MD5_STEP(F, a, b, c, d, 12, 7, 0x6b901122);
    HALVEX_MD5_STEP(F, d, a, b, c, 13, 12, 0xfd987193);
    HALVEX_MD5_STEP(F, c, d, a, b, 14, 17, 0xa679438e);
    HALVEX_MD5_STEP(F, b, c, d, a, 15, 22, 0x49b40821);

    // In round two the word index starts at 1 and grows by 5 modulo 16: 1, 6, 11, then 16 which
    // wraps to 0. The rotations are 5, 9, 14 and 20.
    HALVEX_MD5_STEP(G, a, b, c, d, 1, 5, 0xf61e2562);
    HALVEX_MD5_STEP(G, d, a, b, c, 6, 9, 0xc040b340);
    HALVEX_MD5_STEP(G, c, d, a, b, 11, 14, 0x265e5a51);
    HALVEX_MD5_STEP(G, b, c, d, a, 0, 20, 0xe9b6c7aa);
    HALVEX_MD5_STEP(G, a, b, c, d, 5, 5, 0xd62f105d);
    HALVEX_MD5_STEP(G, d, a, b, c, 10, 9, 0x02441453);
    HALVEX_MD5_STEP(G, c, d, a, b, 15, 14, 0xd8a1e681);
    HALVEX_MD5_STEP(G, b, c, d, a, 4, 20, 0xe7d3fbc8);
    HALVEX_MD5_STEP(G, a, b, c, d, 9, 5, 0x21e1cde6);
    HALVEX_MD5_STEP(G, d, a, b, c, 14, 9, 0xc33707d6);
    HALVEX_MD5_STEP(G, c, d, a, b, 3, 14, 0xf4d50d87);
    HALVEX_MD5_STEP(G, b, c, d, a, 8, 20, 0x455a14ed);
    HALVEX_MD5_STEP(G, a, b, c, d, 13, 5, 0xa9e3e905);
    HALVEX_MD5_STEP(G, d, a, b, c, 2, 9, 0xfcefa3f8);
    HALVEX_MD5_STEP(G, c, d, a, b, 7, 14, 0x676f02d9);
    HALVEX_MD5_STEP(G, b, c, d, a, 12, 20, 0x8d2a4c8a);

    // Round three starts at word 5 and advances by 3 modulo 16, giving 5, 8, 11, 14, 1; the
    // rotations are 4, 11, 16 and 23.
    HALVEX_MD5_STEP(H, a, b, c, d, 5, 4, 0xfffa3942);
    HALVEX_MD5_STEP(H, d, a, b, c, 8, 11, 0x8771f681);
    HALVEX_MD5_STEP(H, c, d, a, b, 11, 16, 0x6d9d6122);
    HALVEX_MD5_STEP(H, b, c, d, a, 14, 23, 0xfde5380c);
    HALVEX_MD5_STEP(H, a, b, c, d, 1, 4, 0xa4beea44);
    HALVEX_MD5_STEP(H, d, a, b, c, 4, 11, 0x4bdecfa9);
    HALVEX_MD5_STEP(H, c, d, a, b, 7, 16, 0xf6bb4b60);
    HALVEX_MD5_STEP(H, b, c, d, a, 10, 23, 0xbebfbc70);
    HALVEX_MD5_STEP(H, a, b, c, d, 13, 4, 0x289b7ec6);
    HALVEX_MD5_STEP(H, d, a, b, c, 0, 11, 0xeaa127fa);
    HALVEX_MD5_STEP(H, c, d, a, b, 3, 16, 0xd4ef3085);
    HALVEX_MD5_STEP(H, b, c, d, a, 6, 23, 0x04881d05);
    HALVEX_MD5_STEP(H, a, b, c, d, 9, 4, 0xd9d4d039);
    HALVEX_MD5_STEP(H, d, a, b, c, 12, 11, 0xe6db99e5);
    HALVEX_MD5_STEP(H, c, d, a, b, 15, 16, 0x1fa27cf8);
    HALVEX_MD5_STEP(H, b, c, d, a, 2, 23, 0xc4ac5665);

    // Round four starts at word 0 and advances by 7 modulo 16, giving 0, 7, 14, 5; the rotations
    // are 6, 10, 15 and 21.
    HALVEX_MD5_STEP(I, a, b, c, d, 0, 6, 0xf4292244);
    HALVEX_MD5_STEP(I, d, a, b, c, 7, 10, 0x432aff97);
    HALVEX_MD5_STEP(I, c, d, a, b, 14, 15, 0xab9423a7);
    HALVEX_MD5_STEP(I, b, c, d, a, 5, 21, 0xfc93a039);
    HALVEX_MD5_STEP(I, a, b, c, d, 12, 6, 0x655b59c3);
    HALVEX_MD5_STEP(I, d, a, b, c, 3, 10, 0x8f0ccc92);
    HALVEX_MD5_STEP(I, c, d, a, b, 10, 15, 0xffeff47d);
    HALVEX_MD5_STEP(I, b, c, d, a, 1, 21, 0x85845dd1);
    HALVEX_MD5_STEP(I, a, b, c, d, 8, 6, 0x6fa87e4f);
    HALVEX_MD5_STEP(I, d, a, b, c, 15, 10, 0xfe2ce6e0);
    HALVEX_MD5_STEP(I, c, d, a, b, 6, 15, 0xa3014314);
    HALVEX_MD5_STEP(I, b, c, d, a, 13, 21, 0x4e0811a1);
    HALVEX_MD5_STEP(I, a, b, c, d, 4, 6, 0xf7537e82);
    HALVEX_MD5_STEP(I, d, a, b, c, 11, 10, 0xbd3af235);
    HALVEX_MD5_STEP(I, c, d, a, b, 2, 15, 0x2ad7d2bb);
    HALVEX_MD5_STEP(I, b, c, d, a, 9, 21, 0xeb86d391);

    // The roles have period four and there are 64 steps, so each variable is back in its own place
    // and is added to its own state word. Unsigned addition wraps modulo 2^32, as the algorithm
    // requires.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
  }
  // Once after the loop is enough, since each block overwrites all sixteen words.
  ClearWorkingCopy(x, sizeof x);
}

#undef HALVEX_MD5_STEP

}  // namespace

// Sets the chaining value only and leaves the buffer alone. The first word, 0x67452301, is stored
// as the bytes 01 23 45 67.
void TMD5::Init() noexcept {
  static constexpr std::uint32_t kInitial[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  for (int i = 0; i < 4; ++i) StoreLE32(FState + 4 * i, kInitial[i]);
}

// Expects FBuffer to hold a complete 64-byte block. The qualified name calls this class's version
// directly, without virtual dispatch.
void TMD5::Compress() noexcept { TMD5::CompressBlocks(FBuffer, 1); }

void TMD5::CompressBlocks(const std::uint8_t* data, std::size_t blocks) noexcept {
  std::uint32_t h[4];
  // FState is a byte array in digest order, so it is turned into host words once for the whole run
  // of blocks and back at the end, not for each block.
  for (int i = 0; i < 4; ++i) h[i] = LoadLE32(FState + 4 * i);
  Blocks(h, data, blocks);
  for (int i = 0; i < 4; ++i) StoreLE32(FState + 4 * i, h[i]);
  ClearWorkingCopy(h, sizeof h);
}

}  // namespace halvex
