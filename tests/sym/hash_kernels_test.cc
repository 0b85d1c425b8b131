// The SHA extension block functions against the portable ones, over many
// blocks at a time and chaining values that are not the initial ones.
// Skipped where the CPU lacks the extensions (or HALVEX_PORTABLE=1).
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "toolkit/sym/hash_kernels.h"

namespace halvex::hash_detail {
namespace {

template <std::size_t Words, class Kernel>
void ExpectSameAsPortable(Kernel portable, Kernel accelerated) {
  std::mt19937 random(7);
  for (int round = 0; round < 200; ++round) {
    const std::size_t blocks = 1 + random() % 40;
    std::vector<std::uint8_t> data(blocks * 64);
    for (auto& b : data) b = static_cast<std::uint8_t>(random());
    std::uint32_t a[Words], b[Words];
    for (std::size_t i = 0; i < Words; ++i) a[i] = b[i] = static_cast<std::uint32_t>(random());
    portable(a, data.data(), blocks);
    accelerated(b, data.data(), blocks);
    ASSERT_EQ(std::memcmp(a, b, sizeof a), 0) << "round " << round << ", " << blocks << " blocks";
  }
}

TEST(HashKernels, ShaExtensionsMatchPortable) {
  if (!UseShaExtensions()) GTEST_SKIP() << "no SHA extensions in use";
  ExpectSameAsPortable<5>(Sha1BlocksPortable, Sha1BlocksNi);
  ExpectSameAsPortable<8>(Sha256BlocksPortable, Sha256BlocksNi);
}

}  // namespace
}  // namespace halvex::hash_detail
