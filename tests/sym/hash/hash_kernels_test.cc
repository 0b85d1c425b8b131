// The SHA extension and AVX block functions against the portable ones, over many
// blocks at a time and chaining values that are not the initial ones.
// Skipped where the CPU lacks the extensions (or HALVEX_PORTABLE=1).
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "toolkit/sym/hash/internal/hash_kernels.h"
#include "toolkit/sym/hash/x86/sha512_avx512.h"

namespace halvex::hash_detail {
namespace {

template <class Word, std::size_t Words, std::size_t BlockBytes>
void ExpectSameAsPortable(void (*portable)(Word*, const std::uint8_t*, std::size_t) noexcept,
                          void (*accelerated)(Word*, const std::uint8_t*, std::size_t) noexcept) {
  std::mt19937_64 random(7);
  for (int round = 0; round < 200; ++round) {
    const std::size_t blocks = 1 + random() % 40;
    std::vector<std::uint8_t> data(blocks * BlockBytes);
    for (auto& b : data) b = static_cast<std::uint8_t>(random());
    Word a[Words], b[Words];
    for (std::size_t i = 0; i < Words; ++i) a[i] = b[i] = static_cast<Word>(random());
    portable(a, data.data(), blocks);
    accelerated(b, data.data(), blocks);
    ASSERT_EQ(std::memcmp(a, b, sizeof a), 0) << "round " << round << ", " << blocks << " blocks";
  }
}

TEST(HashKernels, ShaExtensionsMatchPortable) {
  if (!UseShaExtensions()) GTEST_SKIP() << "no SHA extensions in use";
  ExpectSameAsPortable<std::uint32_t, 5, 64>(Sha1BlocksPortable, Sha1BlocksNi);
  ExpectSameAsPortable<std::uint32_t, 8, 64>(Sha256BlocksPortable, Sha256BlocksNi);
}

TEST(HashKernels, Avx2Sha512MatchesPortable) {
  if (!UseAvx2Bmi2()) GTEST_SKIP() << "no AVX2/BMI2 path in use";
  ExpectSameAsPortable<std::uint64_t, 8, 128>(Sha512BlocksPortable, Sha512BlocksAvx2);
}

TEST(HashKernels, Avx512Sha512MatchesPortable) {
  if (!UseAvx512Vl()) GTEST_SKIP() << "no AVX-512 path in use";
  ExpectSameAsPortable<std::uint64_t, 8, 128>(Sha512BlocksPortable, Sha512BlocksAvx512);
}

// Every SHA-512 block function the CPU allows, on one buffer cut into runs
// of every length 1..20 blocks (the kernels pair blocks, so odd and even
// runs, the first pair and a lone last block all take their own paths),
// chaining from one call into the next, against the portable one.
TEST(HashKernels, Sha512KernelsAgreeOnEveryRunLength) {
  using Kernel = void (*)(std::uint64_t*, const std::uint8_t*, std::size_t) noexcept;
  struct Named {
    const char* name;
    Kernel kernel;
    bool available;
  };
  const Named kernels[] = {
      {"avx2", Sha512BlocksAvx2, UseAvx2Bmi2()},
      {"avx512", Sha512BlocksAvx512, UseAvx512Vl()},
  };
  std::mt19937_64 random(11);
  std::vector<std::uint8_t> data(20 * 128);
  for (auto& b : data) b = static_cast<std::uint8_t>(random());
  int ran = 0;
  for (const Named& k : kernels) {
    if (!k.available) continue;
    ++ran;
    for (std::size_t run = 1; run <= 20; ++run) {
      std::uint64_t expected[8], actual[8];
      for (int i = 0; i < 8; ++i) expected[i] = actual[i] = random();
      for (std::size_t offset = 0; offset + run <= 20; offset += run) {
        Sha512BlocksPortable(expected, data.data() + 128 * offset, run);
        k.kernel(actual, data.data() + 128 * offset, run);
      }
      ASSERT_EQ(std::memcmp(expected, actual, sizeof expected), 0)
          << k.name << ", runs of " << run << " blocks";
    }
  }
  if (ran == 0) GTEST_SKIP() << "only the portable SHA-512 path in use";
}

}  // namespace
}  // namespace halvex::hash_detail
