// Table-driven AES on little-endian 32-bit columns: four 256-entry tables
// per direction combine SubBytes, ShiftRows and MixColumns of one round;
// the last round uses the S-boxes alone. The portable key schedules live
// here too.
#include <array>
#include <bit>
#include <cstring>

#include "toolkit/sym/cipher/internal/rijndael_core.h"

namespace halvex::rijndael {
namespace {

// Turns a user key into round keys and runs 16-byte blocks through AES in either direction. The
// S-box below is the only literal table; its inverse and the round tables are computed from it at
// compile time, so they cannot disagree with it. ExpandEncryptKey comes first, and the round count
// it returns must accompany its schedule into EncryptBlocks and MakeDecryptKey. DecryptBlocks runs
// on the schedule MakeDecryptKey derives, not on the encryption one. No mutable state is shared
// between calls.
constexpr std::uint8_t kSBox[256] = {
    0x63, 0x7c, 0x77, 0x7b, 0xf2, 0x6b, 0x6f, 0xc5, 0x30, 0x01, 0x67, 0x2b, 0xfe, 0xd7, 0xab, 0x76,
    0xca, 0x82, 0xc9, 0x7d, 0xfa, 0x59, 0x47, 0xf0, 0xad, 0xd4, 0xa2, 0xaf, 0x9c, 0xa4, 0x72, 0xc0,
    0xb7, 0xfd, 0x93, 0x26, 0x36, 0x3f, 0xf7, 0xcc, 0x34, 0xa5, 0xe5, 0xf1, 0x71, 0xd8, 0x31, 0x15,
    0x04, 0xc7, 0x23, 0xc3, 0x18, 0x96, 0x05, 0x9a, 0x07, 0x12, 0x80, 0xe2, 0xeb, 0x27, 0xb2, 0x75,
    0x09, 0x83, 0x2c, 0x1a, 0x1b, 0x6e, 0x5a, 0xa0, 0x52, 0x3b, 0xd6, 0xb3, 0x29, 0xe3, 0x2f, 0x84,
    0x53, 0xd1, 0x00, 0xed, 0x20, 0xfc, 0xb1, 0x5b, 0x6a, 0xcb, 0xbe, 0x39, 0x4a, 0x4c, 0x58, 0xcf,
    0xd0, 0xef, 0xaa, 0xfb, 0x43, 0x4d, 0x33, 0x85, 0x45, 0xf9, 0x02, 0x7f, 0x50, 0x3c, 0x9f, 0xa8,
    0x51, 0xa3, 0x40, 0x8f, 0x92, 0x9d, 0x38, 0xf5, 0xbc, 0xb6, 0xda, 0x21, 0x10, 0xff, 0xf3, 0xd2,
    0xcd, 0x0c, 0x13, 0xec, 0x5f, 0x97, 0x44, 0x17, 0xc4, 0xa7, 0x7e, 0x3d, 0x64, 0x5d, 0x19, 0x73,
    0x60, 0x81, 0x4f, 0xdc, 0x22, 0x2a, 0x90, 0x88, 0x46, 0xee, 0xb8, 0x14, 0xde, 0x5e, 0x0b, 0xdb,
    0xe0, 0x32, 0x3a, 0x0a, 0x49, 0x06, 0x24, 0x5c, 0xc2, 0xd3, 0xac, 0x62, 0x91, 0x95, 0xe4, 0x79,
    0xe7, 0xc8, 0x37, 0x6d, 0x8d, 0xd5, 0x4e, 0xa9, 0x6c, 0x56, 0xf4, 0xea, 0x65, 0x7a, 0xae, 0x08,
    0xba, 0x78, 0x25, 0x2e, 0x1c, 0xa6, 0xb4, 0xc6, 0xe8, 0xdd, 0x74, 0x1f, 0x4b, 0xbd, 0x8b, 0x8a,
    0x70, 0x3e, 0xb5, 0x66, 0x48, 0x03, 0xf6, 0x0e, 0x61, 0x35, 0x57, 0xb9, 0x86, 0xc1, 0x1d, 0x9e,
    0xe1, 0xf8, 0x98, 0x11, 0x69, 0xd9, 0x8e, 0x94, 0x9b, 0x1e, 0x87, 0xe9, 0xce, 0x55, 0x28, 0xdf,
    0x8c, 0xa1, 0x89, 0x0d, 0xbf, 0xe6, 0x42, 0x68, 0x41, 0x99, 0x2d, 0x0f, 0xb0, 0x54, 0xbb, 0x16};

// The S-box is a permutation, so every slot is filled exactly once: kSBox[0] is 0x63, hence
// inverse[0x63] is 0.
constexpr std::array<std::uint8_t, 256> MakeInverseSBox() {
  std::array<std::uint8_t, 256> inverse{};
  for (int i = 0; i < 256; ++i) inverse[kSBox[i]] = static_cast<std::uint8_t>(i);
  return inverse;
}
constexpr std::array<std::uint8_t, 256> kInverseSBox = MakeInverseSBox();

// Shift-and-add product in GF(2^8): a doubles while b is consumed bit by bit. Mul(0x80, 2) skips
// bit 0, doubles a to 0x1b, then adds it for a result of 0x1b.
constexpr std::uint8_t Mul(std::uint8_t a, std::uint8_t b) {
  std::uint8_t product = 0;
  while (b != 0) {
    if (b & 1) product ^= a;
    // The cast drops the bit shifted out of the byte; XOR with 0x1b adds back its remainder modulo
    // the AES polynomial.
    a = static_cast<std::uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1b : 0));
    b >>= 1;
  }
  return product;
}

constexpr std::uint32_t Column(std::uint8_t r0, std::uint8_t r1, std::uint8_t r2, std::uint8_t r3) {
  return r0 | (std::uint32_t{r1} << 8) | (std::uint32_t{r2} << 16) | (std::uint32_t{r3} << 24);
}

// n must be 1 to 31: with 0 the right shift would be by 32, which is undefined. The table builders
// therefore handle k == 0 separately.
constexpr std::uint32_t Rotl(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

using Table = std::array<std::array<std::uint32_t, 256>, 4>;

// Table t holds, for a byte x entering row t, the MixColumns column of
// S[x]; the rows of the other tables are rotations of the first.
constexpr Table MakeEncryptTables() {
  Table t{};
  for (int x = 0; x < 256; ++x) {
    const std::uint8_t s = kSBox[x];
    // For x = 0, s is 0x63 and the products are 0xc6, 0x63, 0x63, 0xa5 from row 0 up, giving the
    // word 0xa56363c6.
    const std::uint32_t c = Column(Mul(s, 2), s, s, Mul(s, 3));
    for (int k = 0; k < 4; ++k) t[k][x] = k == 0 ? c : Rotl(c, 8 * k);
  }
  return t;
}
constexpr Table MakeDecryptTables() {
  Table t{};
  for (int x = 0; x < 256; ++x) {
    const std::uint8_t s = kInverseSBox[x];
    const std::uint32_t c = Column(Mul(s, 14), Mul(s, 9), Mul(s, 13), Mul(s, 11));
    for (int k = 0; k < 4; ++k) t[k][x] = k == 0 ? c : Rotl(c, 8 * k);
  }
  return t;
}
constexpr Table kTe = MakeEncryptTables();
constexpr Table kTd = MakeDecryptTables();

// memcpy permits unaligned input, and the swap keeps the first byte in the low bits on big-endian
// hosts, as Column and B expect.
inline std::uint32_t Load(const std::uint8_t* p) noexcept {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  return v;
}
inline void Store(std::uint8_t* p, std::uint32_t v) noexcept {
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  std::memcpy(p, &v, 4);
}

inline std::uint32_t SubWord(std::uint32_t w) noexcept {
  return Column(kSBox[w & 0xff], kSBox[(w >> 8) & 0xff], kSBox[(w >> 16) & 0xff], kSBox[w >> 24]);
}

// kTd applies the inverse S-box first, so indexing through kSBox cancels it and leaves
// InvMixColumns alone.
inline std::uint32_t InvMixColumn(std::uint32_t w) noexcept {
  return kTd[0][kSBox[w & 0xff]] ^ kTd[1][kSBox[(w >> 8) & 0xff]] ^
         kTd[2][kSBox[(w >> 16) & 0xff]] ^ kTd[3][kSBox[w >> 24]];
}

inline std::uint8_t B(std::uint32_t w, int n) noexcept {
  return static_cast<std::uint8_t>(w >> (8 * n));
}

// The whole input block is loaded before the first Store, so out may equal in. rk must span rounds
// + 1 groups of four words.
void EncryptOne(const std::uint32_t* rk, int rounds, const std::uint8_t* in,
                std::uint8_t* out) noexcept {
  std::uint32_t s0 = Load(in) ^ rk[0], s1 = Load(in + 4) ^ rk[1];
  std::uint32_t s2 = Load(in + 8) ^ rk[2], s3 = Load(in + 12) ^ rk[3];
  for (int r = 1; r < rounds; ++r) {
    rk += 4;
    // ShiftRows lives in the choice of columns: row n of new column c comes from old column (c +
    // n) mod 4.
    const std::uint32_t t0 =
        kTe[0][B(s0, 0)] ^ kTe[1][B(s1, 1)] ^ kTe[2][B(s2, 2)] ^ kTe[3][B(s3, 3)] ^ rk[0];
    const std::uint32_t t1 =
        kTe[0][B(s1, 0)] ^ kTe[1][B(s2, 1)] ^ kTe[2][B(s3, 2)] ^ kTe[3][B(s0, 3)] ^ rk[1];
    const std::uint32_t t2 =
        kTe[0][B(s2, 0)] ^ kTe[1][B(s3, 1)] ^ kTe[2][B(s0, 2)] ^ kTe[3][B(s1, 3)] ^ rk[2];
    const std::uint32_t t3 =
        kTe[0][B(s3, 0)] ^ kTe[1][B(s0, 1)] ^ kTe[2][B(s1, 2)] ^ kTe[3][B(s2, 3)] ^ rk[3];
    // Each new column reads all four old ones, so the state is replaced only once all are ready.
    s0 = t0, s1 = t1, s2 = t2, s3 = t3;
  }
  rk += 4;
  Store(out, Column(kSBox[B(s0, 0)], kSBox[B(s1, 1)], kSBox[B(s2, 2)], kSBox[B(s3, 3)]) ^ rk[0]);
  Store(out + 4,
        Column(kSBox[B(s1, 0)], kSBox[B(s2, 1)], kSBox[B(s3, 2)], kSBox[B(s0, 3)]) ^ rk[1]);
  Store(out + 8,
        Column(kSBox[B(s2, 0)], kSBox[B(s3, 1)], kSBox[B(s0, 2)], kSBox[B(s1, 3)]) ^ rk[2]);
  Store(out + 12,
        Column(kSBox[B(s3, 0)], kSBox[B(s0, 1)], kSBox[B(s1, 2)], kSBox[B(s2, 3)]) ^ rk[3]);
}

// Inverse rows shift the other way: row n of column c comes from column (c - n) mod 4. The tables
// apply InvMixColumns before the key XOR, so the inner round keys must already be transformed
// likewise.
void DecryptOne(const std::uint32_t* rk, int rounds, const std::uint8_t* in,
                std::uint8_t* out) noexcept {
  const auto& si = kInverseSBox;
  std::uint32_t s0 = Load(in) ^ rk[0], s1 = Load(in + 4) ^ rk[1];
  std::uint32_t s2 = Load(in + 8) ^ rk[2], s3 = Load(in + 12) ^ rk[3];
  for (int r = 1; r < rounds; ++r) {
    rk += 4;
    const std::uint32_t t0 =
        kTd[0][B(s0, 0)] ^ kTd[1][B(s3, 1)] ^ kTd[2][B(s2, 2)] ^ kTd[3][B(s1, 3)] ^ rk[0];
    const std::uint32_t t1 =
        kTd[0][B(s1, 0)] ^ kTd[1][B(s0, 1)] ^ kTd[2][B(s3, 2)] ^ kTd[3][B(s2, 3)] ^ rk[1];
    const std::uint32_t t2 =
        kTd[0][B(s2, 0)] ^ kTd[1][B(s1, 1)] ^ kTd[2][B(s0, 2)] ^ kTd[3][B(s3, 3)] ^ rk[2];
    const std::uint32_t t3 =
        kTd[0][B(s3, 0)] ^ kTd[1][B(s2, 1)] ^ kTd[2][B(s1, 2)] ^ kTd[3][B(s0, 3)] ^ rk[3];
    s0 = t0, s1 = t1, s2 = t2, s3 = t3;
  }
  rk += 4;
  Store(out, Column(si[B(s0, 0)], si[B(s3, 1)], si[B(s2, 2)], si[B(s1, 3)]) ^ rk[0]);
  Store(out + 4, Column(si[B(s1, 0)], si[B(s0, 1)], si[B(s3, 2)], si[B(s2, 3)]) ^ rk[1]);
  Store(out + 8, Column(si[B(s2, 0)], si[B(s1, 1)], si[B(s0, 2)], si[B(s3, 3)]) ^ rk[2]);
  Store(out + 12, Column(si[B(s3, 0)], si[B(s2, 1)], si[B(s1, 2)], si[B(s0, 3)]) ^ rk[3]);
}

}  // namespace

namespace portable {

// key_bytes must be 16, 24 or 32, giving 10, 12 or 14 rounds; it is not checked here. ek needs
// room for ScheduleWords(rounds) words.
int ExpandEncryptKey(const std::uint8_t* key, int key_bytes, std::uint32_t* ek) noexcept {
  const int nk = key_bytes / 4;
  const int rounds = nk + 6;
  const int words = ScheduleWords(rounds);
  for (int i = 0; i < nk; ++i) ek[i] = Load(key + 4 * i);
  std::uint8_t rcon = 1;
  for (int i = nk; i < words; ++i) {
    std::uint32_t t = ek[i - 1];
    if (i % nk == 0) {
      // Rotating left by 24 moves row 1 into the low byte, which is RotWord in this byte order;
      // rcon then lands in row 0.
      t = SubWord(Rotl(t, 24)) ^ rcon;
      // Doubling in the field carries the constant past 0x80 to 0x1b and 0x36, the last two a
      // 128-bit key uses.
      rcon = Mul(rcon, 2);
    } else if (nk > 6 && i % nk == 4) {
      // Reached only with 256-bit keys, first at i = 12: the extra SubWord halfway through each
      // eight-word step.
      t = SubWord(t);
    }
    ek[i] = ek[i - nk] ^ t;
  }
  return rounds;
}

// Round keys are written in reverse order, so dk must not overlap ek: the first group written
// would destroy the one read last.
void MakeDecryptKey(const std::uint32_t* ek, int rounds, std::uint32_t* dk) noexcept {
  for (int r = 0; r <= rounds; ++r) {
    for (int c = 0; c < 4; ++c) {
      const std::uint32_t w = ek[4 * (rounds - r) + c];
      // The outer two keys are XORed where no InvMixColumns follows, so they are copied unchanged.
      dk[4 * r + c] = (r == 0 || r == rounds) ? w : InvMixColumn(w);
    }
  }
}

// Blocks are processed independently with no chaining; zero blocks touches nothing.
void EncryptBlocks(const std::uint32_t* keys, int rounds, const std::uint8_t* in, std::uint8_t* out,
                   std::size_t blocks) noexcept {
  for (std::size_t i = 0; i < blocks; ++i) EncryptOne(keys, rounds, in + 16 * i, out + 16 * i);
}

void DecryptBlocks(const std::uint32_t* keys, int rounds, const std::uint8_t* in, std::uint8_t* out,
                   std::size_t blocks) noexcept {
  for (std::size_t i = 0; i < blocks; ++i) DecryptOne(keys, rounds, in + 16 * i, out + 16 * i);
}

}  // namespace portable
}  // namespace halvex::rijndael
