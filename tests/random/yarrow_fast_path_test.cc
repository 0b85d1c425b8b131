// The fused gate path of the generator's output: a generator on the fused
// path against one on the block-by-block path (the same AES counter mode
// under a class of its own) over request sequences that start and stop
// anywhere in a block or a gate. Without AES-NI (or with HALVEX_PORTABLE=1)
// both generators run block by block. The kernel itself is tested with the
// cipher unit (tests/sym/cipher/cipher_gated_ctr_test.cc).
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "toolkit/random/yarrow_generator.h"
#include "toolkit/sym/cipher/rijndael.h"
#include "toolkit/sym/hash/hash.h"

namespace halvex::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The AES counter-mode class under a descriptor of its own: a generator
// given it runs every block through the cipher object.
const TCipherClass kBlockByBlockCTR = TRijndael_CTR::Class();

// Both generators reseeded alike, then keyed with key_bytes bytes (16:
// the reseed's key as it is).
void Prepare(TGenerator& g, int key_bytes, std::uint32_t threshold) {
  TSHA1 digest;
  digest.Update("fast path test reseed");
  std::uint8_t out[20];
  g.Reseed(digest, out);
  if (key_bytes != 16) {
    Bytes key(static_cast<std::size_t>(key_bytes));
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(7 * i + 3);
    g.SetKey(key.data(), key_bytes);
  }
  g.SetGateThreshold(threshold);
}

struct PathCase {
  int key_bytes;
  std::uint32_t threshold;
};

void PrintTo(const PathCase& c, std::ostream* os) {
  *os << c.key_bytes << "-byte key, gate of " << c.threshold << " blocks";
}

class FusedAndBlockByBlock : public testing::TestWithParam<PathCase> {};

TEST_P(FusedAndBlockByBlock, GiveTheSameOutputKeyAndCount) {
  const PathCase c = GetParam();
  TGenerator fused;
  TGenerator plain(&kBlockByBlockCTR);
  Prepare(fused, c.key_bytes, c.threshold);
  Prepare(plain, c.key_bytes, c.threshold);

  // Lengths around block and gate boundaries, several gates at once, then
  // seeded random lengths; every fifth request refreshes the counter.
  const std::size_t gate = 16 * std::size_t{c.threshold};
  std::vector<std::size_t> lengths = {
      0,   1,        15,   16,       17,           31,       32,           33,  159, 160,
      161, gate - 1, gate, gate + 1, 3 * gate + 7, 5 * gate, 2 * gate - 9, 600, 599, 7};
  std::mt19937 rng(c.threshold * 100 + static_cast<unsigned>(c.key_bytes));
  for (int i = 0; i < 200; ++i) lengths.push_back(rng() % 601);
  for (int i = 0; i < 20; ++i) lengths.push_back(rng() % (4 * gate + 40));

  for (std::size_t i = 0; i < lengths.size(); ++i) {
    SCOPED_TRACE("request " + std::to_string(i) + " of " + std::to_string(lengths[i]) + " bytes");
    Bytes a(lengths[i] + 1, 0xA5), b(lengths[i] + 1, 0x5A);
    if (i % 5 == 4) {
      fused.GetRandomFreshCounter(a.data(), lengths[i]);
      plain.GetRandomFreshCounter(b.data(), lengths[i]);
    } else {
      fused.GetRandom(a.data(), lengths[i]);
      plain.GetRandom(b.data(), lengths[i]);
    }
    // Nothing written past the request.
    EXPECT_EQ(a.back(), 0xA5);
    EXPECT_EQ(b.back(), 0x5A);
    a.pop_back();
    b.pop_back();
    ASSERT_EQ(a, b);
    ASSERT_EQ(fused.Key(), plain.Key());
    ASSERT_EQ(fused.BlocksSinceGate(), plain.BlocksSinceGate());
  }
}

INSTANTIATE_TEST_SUITE_P(KeySizesAndThresholds, FusedAndBlockByBlock,
                         testing::Values(PathCase{16, 1}, PathCase{16, 2}, PathCase{16, 10},
                                         PathCase{16, 1000}, PathCase{24, 1}, PathCase{24, 2},
                                         PathCase{24, 10}, PathCase{24, 1000}, PathCase{32, 1},
                                         PathCase{32, 2}, PathCase{32, 10}, PathCase{32, 1000},
                                         // A 20-byte key runs as AES-192 padded with zeros, and
                                         // the first gate's key replaces it with 24 bytes.
                                         PathCase{20, 10}),
                         [](const testing::TestParamInfo<PathCase>& info) {
                           return "Key" + std::to_string(info.param.key_bytes) + "Gate" +
                                  std::to_string(info.param.threshold);
                         });

// A threshold lowered below the blocks already counted, and raised again,
// between requests that the fused path serves.
TEST(FusedAndBlockByBlockThresholds, FollowThresholdChanges) {
  TGenerator fused;
  TGenerator plain(&kBlockByBlockCTR);
  Prepare(fused, 16, 10);
  Prepare(plain, 16, 10);
  const std::vector<std::pair<std::uint32_t, std::size_t>> steps = {
      {10, 100}, {3, 1000}, {10, 37}, {1, 50}, {7, 4096}, {1000, 20000}, {2, 33}};
  for (const auto& [threshold, length] : steps) {
    fused.SetGateThreshold(threshold);
    plain.SetGateThreshold(threshold);
    Bytes a(length), b(length);
    fused.GetRandom(a.data(), length);
    plain.GetRandom(b.data(), length);
    ASSERT_EQ(a, b) << "threshold " << threshold;
    ASSERT_EQ(fused.Key(), plain.Key());
    ASSERT_EQ(fused.BlocksSinceGate(), plain.BlocksSinceGate());
  }
}

}  // namespace
}  // namespace halvex::test
