// With a fixed machine and a blocking pool, everything the generator does
// follows from its inputs: these tests recompute reseed blocks, keys,
// output and seed-file contents independently with OpenSSL's SHA-1 and
// AES and compare them byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/random/yarrow_model.h"
#include "tests/random/yarrow_test_support.h"
#include "toolkit/random/yarrow.h"

namespace halvex::test {
namespace {

std::string KeyOf(TYarrow& yarrow) {
  std::vector<std::uint8_t> key = yarrow.Generator().Key();
  return std::string(key.begin(), key.end());
}

std::string Draw(TYarrow& yarrow, std::size_t n) {
  std::string out(n, '\0');
  yarrow.Generator().GetRandom(out.data(), n);
  return out;
}

TEST(YarrowDeterminism, ReseedRoundsMatchSha1Iterations) {
  // The clock moves one tick per read and is read once after each round, so round r ends at
  // elapsed time r. Rounds stop when r exceeds the reseed time and is at least 4: times 0, 1 and 2
  // give 4 rounds, 7 gives 8.
  for (std::uint32_t time : {0u, 1u, 2u, 7u}) {
    FixedYarrowSystem machine;
    ModelYarrow model("", 0);
    TReseed reseed(time, false, nullptr);
    std::string block;
    for (std::size_t i = 0; i < kReseedBlockSize; ++i) {
      // Bytes 40 to 43 are the block's counter. Starting at zero, it ends as the number of hashes,
      // five a round: 20 after 4 rounds, 40 after 8.
      reseed.Block().Bytes[i] = static_cast<std::uint8_t>(i < 40 ? 3 * i + 1 : 0);
      block += static_cast<char>(reseed.Block().Bytes[i]);
    }
    reseed.RunRounds(machine, true);
    std::string expected = model.Rounds(block, time);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(reseed.Block().Bytes), kReseedBlockSize),
              expected)
        << "reseed time " << time;
    EXPECT_EQ(reseed.RoundsDone(), std::max<int>(4, static_cast<int>(time) + 1));
    EXPECT_EQ(reseed.Block().Counter(), 5u * static_cast<std::uint32_t>(reseed.RoundsDone()));
  }
}

TEST(YarrowDeterminism, ForcedReseedKeyAndOutputAcrossGates) {
  FixedYarrowSystem machine(0x40);
  TYarrow yarrow(true, machine);
  // A reseed hashes the old key into the new one, so the model must start from the generator's own
  // initial key.
  ModelYarrow model(KeyOf(yarrow), 0x40);
  EXPECT_THROW(Draw(yarrow, 1), Exception);

  for (std::string input : {"alpha", "beta", "", "gamma-delta"}) {
    yarrow.Entropy().Accumulate(input.data(), input.size(), 0, 0);
    model.Accumulate(input);
  }
  // The slow pool takes these bytes and 32 from the OS, its digest goes into the fast pool, and
  // that pool's digest starts the reseed block.
  yarrow.Entropy().ForceReseed("seed", 4, 2);
  model.ForceReseed("seed", 2);
  EXPECT_EQ(machine.OsCalls(), 1);
  ASSERT_EQ(KeyOf(yarrow), model.Key());

  // 5 bytes leave a partial block; 160 and 161 cross gates; the partial
  // block counts as a whole one towards the next gate.
  for (std::size_t n : {5u, 160u, 161u, 74u, 1u, 300u, 16u, 0u}) {
    // With a gate of 10 blocks, the counts left after these requests are 1, 1, 2, 7, 8, 7, 8 and
    // 8.
    EXPECT_EQ(Draw(yarrow, n), model.Generate(n)) << n << " bytes";
    EXPECT_EQ(KeyOf(yarrow), model.Key()) << "after " << n << " bytes";
  }
  // Eight blocks are already counted, so the next draw must rekey before it gives its first byte.
  yarrow.Generator().SetGateThreshold(3);
  model.SetThreshold(3);
  for (std::size_t n : {1u, 47u, 48u, 100u}) EXPECT_EQ(Draw(yarrow, n), model.Generate(n));

  std::string fresh(40, '\0');
  yarrow.Generator().GetRandomFreshCounter(fresh.data(), fresh.size());
  EXPECT_EQ(fresh, model.GenerateFreshCounter(40));
}

TEST(YarrowDeterminism, TwoHundredSecondInputStartsAFastReseed) {
  FixedYarrowSystem machine;
  TYarrow yarrow(true, machine);
  yarrow.Entropy().SetSourceCount(2);
  ModelYarrow model(KeyOf(yarrow), 0);
  const std::string initial = KeyOf(yarrow);
  // Odd inputs go to the slow pool and even ones to the fast pool: 201 inputs make 100 fast
  // events, and input 202 is the 101st.
  for (int i = 1; i <= 201; ++i) {
    std::string seed(static_cast<std::size_t>(i % 3) * 7, static_cast<char>(i));  // some empty
    yarrow.Entropy().Accumulate(seed.data(), seed.size(), 1, 0);
    model.Accumulate(seed);
  }
  EXPECT_EQ(yarrow.Entropy().FastEvents(), 100u);
  EXPECT_FALSE(yarrow.Generator().Reseeded());
  EXPECT_EQ(KeyOf(yarrow), initial);
  yarrow.Entropy().Accumulate(nullptr, 0, 1, 0);
  model.Accumulate("");
  EXPECT_TRUE(yarrow.Generator().Reseeded());
  EXPECT_EQ(yarrow.Entropy().FastEvents(), 0u);
  EXPECT_EQ(machine.OsCalls(), 0);  // a fast reseed takes nothing from the OS
  ASSERT_EQ(KeyOf(yarrow), model.Key());
  EXPECT_EQ(Draw(yarrow, 64), model.Generate(64));
}

TEST(YarrowDeterminism, SeedFileSeedsTheReseedAndReceivesFreshCounterOutput) {
  TempDir dir;
  const std::string path = dir.Path("Yarrow.rnd");
  std::string stored;
  for (int i = 0; i < 40; ++i) stored += static_cast<char>(0xC0 + i);
  WriteAll(path, stored);

  FixedYarrowSystem machine(0x10);
  TYarrow yarrow(true, machine);
  ModelYarrow model(KeyOf(yarrow), 0x10);
  // Must be set before the model reseeds: filling the seed file replaces the counter and draws 32
  // bytes, which shifts the output compared at the end.
  model.WithSeedFile = true;
  yarrow.SetSeedFilePath(path);
  // Setting the path alone must have reseeded from the first 32 stored bytes; the last 8 take no
  // part.
  model.ForceReseed(stored.substr(0, 32), 1000);
  ASSERT_EQ(KeyOf(yarrow), model.Key());
  const std::string written = ReadAll(path);
  EXPECT_EQ(written.substr(0, 32), model.SeedFile);
  EXPECT_EQ(written.substr(32), stored.substr(32));  // never truncated
  EXPECT_EQ(Draw(yarrow, 33), model.Generate(33));
}

}  // namespace
}  // namespace halvex::test
