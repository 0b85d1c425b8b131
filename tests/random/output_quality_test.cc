// A smoke test of output quality: 1 MiB of generator output passes a bit
// frequency test, a runs test and a byte-frequency chi-square test. The
// machine is fixed, so the bytes (and the verdict) are reproducible; the
// bounds are six standard deviations, far from any honest generator.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/random/yarrow_test_support.h"
#include "toolkit/random/yarrow.h"

namespace halvex::test {
namespace {

TEST(YarrowOutput, OneMebibytePassesFrequencyAndRunsChecks) {
  FixedYarrowSystem machine;
  TYarrow yarrow(true, machine);
  yarrow.Entropy().ForceReseed("quality", 7, 0);
  std::vector<std::uint8_t> out(1 << 20);
  for (std::size_t at = 0; at < out.size(); at += 16384) {
    yarrow.Generator().GetRandom(out.data() + at, 16384);
  }
  const double bits = 8.0 * static_cast<double>(out.size());
  const double sd = std::sqrt(bits) / 2;

  std::uint64_t ones = 0;
  std::uint64_t runs = 1;
  std::vector<std::uint64_t> bytes(256, 0);
  int previous = out[0] >> 7;
  for (std::uint8_t byte : out) {
    ++bytes[byte];
    ones += static_cast<std::uint64_t>(__builtin_popcount(byte));
    for (int b = 7; b >= 0; --b) {
      int bit = (byte >> b) & 1;
      runs += bit != previous ? 1 : 0;
      previous = bit;
    }
  }
  EXPECT_LT(std::fabs(static_cast<double>(ones) - bits / 2), 6 * sd);
  EXPECT_LT(std::fabs(static_cast<double>(runs) - (bits + 1) / 2), 6 * sd);

  const double expected = static_cast<double>(out.size()) / 256;
  double chi2 = 0;
  for (std::uint64_t n : bytes) chi2 += (n - expected) * (n - expected) / expected;
  // 255 degrees of freedom: mean 255, standard deviation about 22.6.
  EXPECT_LT(chi2, 255 + 6 * 22.6);
  EXPECT_GT(chi2, 255 - 6 * 22.6);
}

}  // namespace
}  // namespace halvex::test
