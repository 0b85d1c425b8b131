// SHA-512 and SHA-384 (FIPS 180-4): the block function and the classes.
// SHA-384 is SHA-512 with its own initial value. Where the CPU has AVX2 and
// BMI2 the block function of x86/sha512_avx2.cc takes over, where it also has
// AVX-512F and AVX-512VL the one of x86/sha512_avx512.cc.
#include <cstring>
#include <utility>

#include "toolkit/sym/hash/hash.h"
#include "toolkit/sym/hash/internal/hash_bytes.h"
#include "toolkit/sym/hash/internal/hash_kernels.h"
#include "toolkit/sym/hash/x86/sha512_avx512.h"
#include "toolkit/util/cpu.h"

namespace halvex {
namespace hash_detail {

// The vector kernels load two constants at a time with _mm_load_si128, which faults on an address
// that is not a multiple of 16, so the alignment must stay. Schedule step k there reads entries 2k
// and 2k+1.
alignas(16) const std::uint64_t kSha512RoundConstants[80] = {
    0x428a2f98d728ae22, 0x7137449123ef65cd, 0xb5c0fbcfec4d3b2f, 0xe9b5dba58189dbbc,
    0x3956c25bf348b538, 0x59f111f1b605d019, 0x923f82a4af194f9b, 0xab1c5ed5da6d8118,
    0xd807aa98a3030242, 0x12835b0145706fbe, 0x243185be4ee4b28c, 0x550c7dc3d5ffb4e2,
    0x72be5d74f27b896f, 0x80deb1fe3b1696b1, 0x9bdc06a725c71235, 0xc19bf174cf692694,
    0xe49b69c19ef14ad2, 0xefbe4786384f25e3, 0x0fc19dc68b8cd5b5, 0x240ca1cc77ac9c65,
    0x2de92c6f592b0275, 0x4a7484aa6ea6e483, 0x5cb0a9dcbd41fbd4, 0x76f988da831153b5,
    0x983e5152ee66dfab, 0xa831c66d2db43210, 0xb00327c898fb213f, 0xbf597fc7beef0ee4,
    0xc6e00bf33da88fc2, 0xd5a79147930aa725, 0x06ca6351e003826f, 0x142929670a0e6e70,
    0x27b70a8546d22ffc, 0x2e1b21385c26c926, 0x4d2c6dfc5ac42aed, 0x53380d139d95b3df,
    0x650a73548baf63de, 0x766a0abb3c77b2a8, 0x81c2c92e47edaee6, 0x92722c851482353b,
    0xa2bfe8a14cf10364, 0xa81a664bbc423001, 0xc24b8b70d0f89791, 0xc76c51a30654be30,
    0xd192e819d6ef5218, 0xd69906245565a910, 0xf40e35855771202a, 0x106aa07032bbd1b8,
    0x19a4c116b8d2d0c8, 0x1e376c085141ab53, 0x2748774cdf8eeb99, 0x34b0bcb5e19b48a8,
    0x391c0cb3c5c95a63, 0x4ed8aa4ae3418acb, 0x5b9cca4f7763e373, 0x682e6ff3d6b2b8a3,
    0x748f82ee5defb2fc, 0x78a5636f43172f60, 0x84c87814a1f0ab72, 0x8cc702081a6439ec,
    0x90befffa23631e28, 0xa4506cebde82bde9, 0xbef9a3f7b2c67915, 0xc67178f2e372532b,
    0xca273eceea26619c, 0xd186b8c721c0c207, 0xeada7dd6cde0eb1e, 0xf57d4f7fee6ed178,
    0x06f067aa72176fba, 0x0a637dc5a2c898a6, 0x113f9804bef90dae, 0x1b710b35131c471b,
    0x28db77f523047d84, 0x32caab7b40c72493, 0x3c9ebe0a15c9bebc, 0x431d67c49c100d4c,
    0x4cc5d4becb3e42b6, 0x597f299cfc657e2a, 0x5fcb6fab3ad6faec, 0x6c44198c4a475817};

namespace {

// One round; the working variables rotate roles instead of moving.
template <int t>
inline __attribute__((always_inline)) void Round(std::uint64_t a, std::uint64_t b, std::uint64_t c,
                                                 std::uint64_t& d, std::uint64_t e, std::uint64_t f,
                                                 std::uint64_t g, std::uint64_t& h,
                                                 const std::uint64_t* w) {
  // g ^ (e & (f ^ g)) takes the bit of f where e has a 1 and the bit of g where e has a 0, without
  // needing ~e. The h read here is still the value from before the round.
  const std::uint64_t t1 = h + (Rotr64(e, 14) ^ Rotr64(e, 18) ^ Rotr64(e, 41)) +
                           (g ^ (e & (f ^ g))) + kSha512RoundConstants[t] + w[t];
  // The second term is the bitwise majority of a, b and c.
  const std::uint64_t t2 =
      (Rotr64(a, 28) ^ Rotr64(a, 34) ^ Rotr64(a, 39)) + ((a & b) | (c & (a | b)));
  // d now holds the next round's e and h its next a. The other six values are untouched; the
  // caller renames them by shifting its arguments.
  d += t1;
  h = t1 + t2;
}

// Runs rounds t to t + 7. Each call shifts the arguments by one place: round t + 0 leaves the new
// a in v[7] and the new e in v[3], and round t + 1 passes exactly these as a and e. After eight
// rounds a is back in v[0], so the next group can start with the same pattern.
template <int t>
inline __attribute__((always_inline)) void Eight(std::uint64_t* v, const std::uint64_t* w) {
  Round<t + 0>(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], w);
  Round<t + 1>(v[7], v[0], v[1], v[2], v[3], v[4], v[5], v[6], w);
  Round<t + 2>(v[6], v[7], v[0], v[1], v[2], v[3], v[4], v[5], w);
  Round<t + 3>(v[5], v[6], v[7], v[0], v[1], v[2], v[3], v[4], w);
  Round<t + 4>(v[4], v[5], v[6], v[7], v[0], v[1], v[2], v[3], w);
  Round<t + 5>(v[3], v[4], v[5], v[6], v[7], v[0], v[1], v[2], w);
  Round<t + 6>(v[2], v[3], v[4], v[5], v[6], v[7], v[0], v[1], w);
  Round<t + 7>(v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[0], w);
}

// The comma fold evaluates left to right, so g = 0..9 runs the groups starting at rounds 0, 8,
// ..., 72 in order. Each group needs the v left by the one before.
template <int... g>
inline __attribute__((always_inline)) void AllRounds(std::uint64_t* v, const std::uint64_t* w,
                                                     std::integer_sequence<int, g...>) {
  (Eight<g * 8>(v, w), ...);
}

}  // namespace

// Updates state in place, each block starting from the result of the one before. With blocks == 0
// neither data nor state is touched.
void Sha512BlocksPortable(std::uint64_t state[8], const std::uint8_t* data,
                          std::size_t blocks) noexcept {
  std::uint64_t w[80];
  std::uint64_t v[8];
  for (; blocks > 0; --blocks, data += 128) {
    for (int t = 0; t < 16; ++t) w[t] = LoadBE64(data + 8 * t);
    // Each word depends on earlier ones down to t - 2, so the loop must run upwards. The first is
    // w[16] = w[0] + s0(w[1]) + w[9] + s1(w[14]).
    for (int t = 16; t < 80; ++t) {
      const std::uint64_t s0 = Rotr64(w[t - 15], 1) ^ Rotr64(w[t - 15], 8) ^ (w[t - 15] >> 7);
      const std::uint64_t s1 = Rotr64(w[t - 2], 19) ^ Rotr64(w[t - 2], 61) ^ (w[t - 2] >> 6);
      w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    // The rounds work on a copy because the old chaining value is still needed for the addition
    // after them.
    std::memcpy(v, state, sizeof v);
    AllRounds(v, w, std::make_integer_sequence<int, 10>{});
    for (int i = 0; i < 8; ++i) state[i] += v[i];
  }
  // One clearing after the loop is enough, since every block overwrites both arrays completely.
  ClearWorkingCopy(w, sizeof w);
  ClearWorkingCopy(v, sizeof v);
}

// The static is initialised once, on the first call and thread-safely; later calls return the
// stored answer.
bool UseAvx2Bmi2() noexcept {
  static const bool use = CpuHas(CpuFeature::AVX2) && CpuHas(CpuFeature::BMI2);
  return use;
}

bool UseAvx512Vl() noexcept {
  // AVX2 and BMI2 are required too, because the AVX-512 unit is compiled for them as well.
  static const bool use =
      UseAvx2Bmi2() && CpuHas(CpuFeature::AVX512F) && CpuHas(CpuFeature::AVX512VL);
  return use;
}

}  // namespace hash_detail

using namespace hash_detail;

namespace {

// FState keeps the chaining value as big-endian bytes, while the tables and block functions use
// host-order words. The array reference accepts only tables of exactly eight words.
void LoadInitial(std::uint8_t* state, const std::uint64_t (&initial)[8]) noexcept {
  for (int i = 0; i < 8; ++i) StoreBE64(state + 8 * i, initial[i]);
}

}  // namespace

void TSHA512::Init() noexcept {
  static constexpr std::uint64_t kInitial[8] = {
      0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b, 0xa54ff53a5f1d36f1,
      0x510e527fade682d1, 0x9b05688c2b3e6c1f, 0x1f83d9abfb41bd6b, 0x5be0cd19137e2179};
  LoadInitial(FState, kInitial);
}

void TSHA384::Init() noexcept {
  static constexpr std::uint64_t kInitial[8] = {
      0xcbbb9d5dc1059ed8, 0x629a292a367cd507, 0x9159015a3070dd17, 0x152fecd8f70e5939,
      0x67332667ffc00b31, 0x8eb44a8768581511, 0xdb0c2e0d64f98fa7, 0x47b5481dbefa4fa4};
  LoadInitial(FState, kInitial);
}

void TSHA512::Finish(void* out) { FinishBlock(out, true); }

// The qualified name binds the call to this class's CompressBlocks, whatever a derived class may
// define.
void TSHA512::Compress() noexcept { TSHA512::CompressBlocks(FBuffer, 1); }

// Converts the chaining value to words once per call, not once per block, so a long run is cheaper
// in one call than block by block.
void TSHA512::CompressBlocks(const std::uint8_t* data, std::size_t blocks) noexcept {
  std::uint64_t h[8];
  for (int i = 0; i < 8; ++i) h[i] = LoadBE64(FState + 8 * i);
  // The narrower condition must come first: UseAvx512Vl() implies UseAvx2Bmi2(), so in the reverse
  // order the AVX-512 branch would never be reached.
  if (UseAvx512Vl()) {
    Sha512BlocksAvx512(h, data, blocks);
  } else if (UseAvx2Bmi2()) {
    Sha512BlocksAvx2(h, data, blocks);
  } else {
    Sha512BlocksPortable(h, data, blocks);
  }
  for (int i = 0; i < 8; ++i) StoreBE64(FState + 8 * i, h[i]);
  ClearWorkingCopy(h, sizeof h);
}

}  // namespace halvex
