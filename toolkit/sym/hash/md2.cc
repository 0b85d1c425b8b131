// MD2 (RFC 1319). Unlike the other digests it keeps its own fields: the
// buffered count, the checksum and a 48-byte work area whose first third is
// the state (and finally the digest), the second the block being filled and
// the last the compression's scratch.
#include <algorithm>
#include <cstring>

#include "toolkit/sym/hash/hash.h"
#include "toolkit/util/exception.h"

namespace halvex {
namespace {

// The substitution table built from the digits of pi (RFC 1319, 3.2).
constexpr std::uint8_t kPiSubst[256] = {
    41,  46,  67,  201, 162, 216, 124, 1,   61,  54,  84,  161, 236, 240, 6,   19,  98,  167, 5,
    243, 192, 199, 115, 140, 152, 147, 43,  217, 188, 76,  130, 202, 30,  155, 87,  60,  253, 212,
    224, 22,  103, 66,  111, 24,  138, 23,  229, 18,  190, 78,  196, 214, 218, 158, 222, 73,  160,
    251, 245, 142, 187, 47,  238, 122, 169, 104, 121, 145, 21,  178, 7,   63,  148, 194, 16,  137,
    11,  34,  95,  33,  128, 127, 93,  154, 90,  144, 50,  39,  53,  62,  204, 231, 191, 247, 151,
    3,   255, 25,  48,  179, 72,  165, 181, 209, 215, 94,  146, 42,  172, 86,  170, 198, 79,  184,
    56,  210, 150, 164, 125, 182, 118, 252, 107, 226, 156, 116, 4,   241, 69,  157, 112, 89,  100,
    113, 135, 32,  134, 91,  207, 101, 230, 45,  168, 2,   27,  96,  37,  173, 174, 176, 185, 246,
    28,  70,  97,  105, 52,  64,  126, 15,  85,  71,  163, 35,  221, 81,  175, 58,  195, 92,  249,
    206, 186, 197, 234, 38,  44,  83,  13,  110, 133, 40,  132, 9,   211, 223, 205, 244, 65,  129,
    77,  82,  106, 220, 55,  200, 108, 193, 171, 250, 36,  225, 123, 8,   12,  189, 177, 74,  120,
    136, 149, 139, 227, 99,  232, 109, 233, 203, 213, 254, 59,  0,   29,  57,  242, 239, 183, 14,
    102, 88,  208, 228, 166, 119, 114, 248, 235, 117, 75,  10,  49,  68,  80,  180, 143, 237, 31,
    26,  219, 153, 141, 51,  159, 17,  131, 20,
};

constexpr int kBlock = 16;
constexpr int kRounds = 18;

}  // namespace

TMD2::~TMD2() { TMD2::Wipe(); }

void TMD2::Wipe() noexcept {
  FCount = 0;
  WipeMemory(FChecksum, sizeof FChecksum);
  WipeMemory(FX, sizeof FX);
}

// Folds the block in FX[16..31] into the checksum and the state.
void TMD2::Compress() noexcept {
  std::uint8_t* state = FX;
  std::uint8_t* block = FX + kBlock;
  std::uint8_t* scratch = FX + 2 * kBlock;
  std::uint8_t t = FChecksum[kBlock - 1];
  for (int j = 0; j < kBlock; ++j) {
    FChecksum[j] ^= kPiSubst[block[j] ^ t];
    t = FChecksum[j];
  }
  for (int j = 0; j < kBlock; ++j) scratch[j] = block[j] ^ state[j];
  t = 0;
  for (int round = 0; round < kRounds; ++round) {
    for (int k = 0; k < 3 * kBlock; ++k) {
      FX[k] ^= kPiSubst[t];
      t = FX[k];
    }
    t = static_cast<std::uint8_t>(t + round);
  }
}

void TMD2::Update(const void* data, std::int64_t count) {
  if (count <= 0) return;
  const auto* p = static_cast<const std::uint8_t*>(data);
  std::uint64_t n = static_cast<std::uint64_t>(count);
  std::uint8_t* block = FX + kBlock;
  while (n > 0) {
    const std::size_t take = std::min<std::uint64_t>(n, kBlock - FCount);
    std::memcpy(block + FCount, p, take);
    FCount = static_cast<std::uint8_t>(FCount + take);
    p += take;
    n -= take;
    if (FCount == kBlock) {
      Compress();
      FCount = 0;
    }
  }
}

void TMD2::Finish(void* out) {
  const std::uint8_t pad = static_cast<std::uint8_t>(kBlock - FCount);
  std::memset(FX + kBlock + FCount, pad, pad);
  Compress();
  // The checksum goes through the compression as one more block (the
  // compression folds it into itself as well, which no longer matters).
  std::memcpy(FX + kBlock, FChecksum, kBlock);
  Compress();
  FCount = 0;
  if (out != nullptr) std::memcpy(out, FX, kBlock);
}

void TMD2::GetDigest(void*) const { AssertionFailed("SecUtils", "Not supported"); }

void TMD2::SetDigest(const void*) { AssertionFailed("SecUtils", "Not supported"); }

}  // namespace halvex
