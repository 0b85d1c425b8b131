// The pool and generator rules: where inputs go, when reseeds start, the
// errors, the gate, and the mended edge cases (threshold 0, a lowered
// threshold, wiping of reseed blocks).
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "tests/random/yarrow_test_support.h"
#include "toolkit/random/yarrow.h"
#include "toolkit/sym/cipher/rijndael.h"

namespace halvex::test {
namespace {

struct Reseeds {
  int fast = 0;
  int slow = 0;
};

// A blocking generator on the fixed machine that counts its reseeds.
struct Counted {
  // Declared before yarrow, which is built on it, so that it is constructed first and destroyed
  // last.
  FixedYarrowSystem machine;
  TYarrow yarrow{true, machine};
  Reseeds started;
  Counted() {
    // The callback holds this object's address, so a Counted must stay where it was built; copying
    // or moving it would leave the counts going to the old object.
    yarrow.OnReseeding = [this](TYarrow&, bool slow) { ++(slow ? started.slow : started.fast); };
  }
  // The default 32 bytes allow estimates up to 256 bits, enough for the 200 used below; tests of
  // the size limit pass their own length.
  void Feed(std::uint32_t src, std::uint32_t est, std::size_t bytes = 32) {
    std::string data(bytes, 'x');
    yarrow.Entropy().Accumulate(data.data(), data.size(), src, est);
  }
};

// Returns an empty string when f does not throw. Exceptions of other types pass through and fail
// the test.
std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.what();
  }
  return "";
}

TEST(YarrowPools, InputsAlternateStartingWithTheSlowPool) {
  Counted c;
  // Each row is the slow count, then the fast count, after one more input.
  const std::uint32_t expected[][2] = {{1, 0}, {1, 1}, {2, 1}, {2, 2}, {3, 2}};
  for (const auto& e : expected) {
    c.Feed(0, 8);
    EXPECT_EQ(c.yarrow.Entropy().SlowEvents(), e[0]);
    EXPECT_EQ(c.yarrow.Entropy().FastEvents(), e[1]);
  }
  // Three slow and two fast inputs of 8 bits each: 24 and 16.
  EXPECT_EQ(c.yarrow.Entropy().SlowEstimate(0), 24u);
  EXPECT_EQ(c.yarrow.Entropy().FastEstimate(0), 16u);
}

TEST(YarrowPools, AccumulateErrors) {
  Counted c;
  c.yarrow.Entropy().SetSourceCount(3);
  EXPECT_EQ(ErrorOf([&] { c.Feed(3, 0); }), "TEntropy.Accumulate: SrcID 3 is too large");
  EXPECT_EQ(ErrorOf([&] { c.Feed(2, 0); }), "");
  // Four bytes are 32 bits: an estimate of 33 is refused and 32 is still accepted. An empty input
  // can therefore only carry estimate 0.
  EXPECT_EQ(ErrorOf([&] { c.Feed(0, 33, 4); }),
            "TEntropy.Accumulate: EntrEst 33 is larger than the bit size 32 of Buf");
  EXPECT_EQ(ErrorOf([&] { c.Feed(0, 32, 4); }), "");
  EXPECT_EQ(ErrorOf([&] { c.Feed(0, 1, 0); }),
            "TEntropy.Accumulate: EntrEst 1 is larger than the bit size 0 of Buf");
  // Failed calls took no input.
  EXPECT_EQ(c.yarrow.Entropy().SlowEvents() + c.yarrow.Entropy().FastEvents(), 2u);
}

TEST(YarrowPools, SourceCountKeepsExistingEstimates) {
  Counted c;
  c.yarrow.Entropy().SetSourceCount(2);
  // The first input goes to the slow pool and the second to the fast one. Both estimates stay
  // below the reseed limits, so no reseed clears them before the count grows.
  c.Feed(1, 50);
  c.Feed(1, 40);
  c.yarrow.Entropy().SetSourceCount(4);
  EXPECT_EQ(c.yarrow.Entropy().SlowEstimate(1), 50u);
  EXPECT_EQ(c.yarrow.Entropy().FastEstimate(1), 40u);
  EXPECT_EQ(c.yarrow.Entropy().SlowEstimate(3), 0u);
}

// Each step is (source, estimate); inputs alternate slow, fast, slow, ...
struct ReseedCase {
  const char* name;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> steps;
  int fast;
  int slow;
};

TEST(YarrowPools, ReseedCheck) {
  // The (0, 0) steps only pass a turn, so that the next estimate lands in the wanted pool. The
  // limits are strict: 101 reseeds, 100 does not. In the last case the fourth input finds both
  // slow sources at 200 and a fast source at 150, so both reseeds are due and only the slow one
  // may start.
  const std::vector<ReseedCase> cases = {
      {"estimate 0 never reseeds below 101 fast inputs", {}, 0, 0},
      {"fast estimate above 100", {{0, 0}, {0, 101}}, 1, 0},
      {"fast estimate of exactly 100", {{0, 0}, {0, 100}}, 0, 0},
      {"one slow source above 160 is not enough", {{0, 200}, {0, 0}}, 0, 0},
      {"two slow sources above 160", {{0, 200}, {0, 0}, {1, 200}, {0, 0}}, 0, 1},
      {"slow comes before fast", {{0, 200}, {0, 0}, {1, 200}, {1, 150}}, 0, 1},
  };
  for (const auto& test : cases) {
    Counted c;
    c.yarrow.Entropy().SetSourceCount(2);
    for (auto [src, est] : test.steps) c.Feed(src, est);
    EXPECT_EQ(c.started.fast, test.fast) << test.name;
    EXPECT_EQ(c.started.slow, test.slow) << test.name;
    // A slow reseed empties the slow pool's estimates and its input count.
    if (test.slow > 0) {
      EXPECT_EQ(c.yarrow.Entropy().SlowEstimate(0), 0u) << test.name;
      EXPECT_EQ(c.yarrow.Entropy().SlowEvents(), 0u) << test.name;
      EXPECT_EQ(c.machine.OsCalls(), 1) << "slow reseeds take OS bytes: " << test.name;
    }
  }
}

TEST(YarrowPools, ManySlowInputsWithOneSourceAbove160ReseedSlow) {
  Counted c;
  c.yarrow.Entropy().SetSourceCount(2);
  c.Feed(0, 200);  // slow pool, source 0 above 160
  // The 101st fast input comes at i = 100 and starts the fast reseed, which leaves the slow pool's
  // count and estimates alone. The 160th fast input sees only 160 slow ones, one too few; the
  // 161st slow input follows it, but reseeds are checked on fast inputs only.
  for (int i = 0; i < 160; ++i) {
    c.Feed(1, 0);  // fast
    c.Feed(1, 0);  // slow
  }
  // 161 slow inputs, but fast inputs reached 101 first and won.
  EXPECT_EQ(c.started.fast, 1);
  EXPECT_EQ(c.started.slow, 0);
  c.Feed(1, 0);  // the next fast input: more than 160 slow inputs and source 0 above 160
  EXPECT_EQ(c.started.slow, 1);
}

TEST(YarrowGenerator, RejectsNonCounterModeClasses) {
  EXPECT_EQ(ErrorOf([] { TGenerator g(&TRijndael_CBC::Class()); }),
            "TGenerator.Create: Cipher mode must be cmCTR.");
  EXPECT_EQ(ErrorOf([] { TGenerator g(&TRijndael_CTR::Class()); }), "");
}

TEST(YarrowGenerator, GateCountsBlocksAndRekeys) {
  Counted c;
  c.yarrow.Entropy().ForceReseed(nullptr, 0, 0);
  TGenerator& g = c.yarrow.Generator();
  std::vector<std::uint8_t> buffer(400);
  struct Step {
    std::size_t bytes;
    std::uint32_t blocks_after;
    bool rekeyed;
  };
  // The gate is 10 blocks. 160 bytes fill it exactly, so the rekey comes at the end of the
  // request; 161 leave one block counted, and 5 more bytes count as another. 128 bytes add 8 to
  // those 2 and close the gate again, while an empty request changes nothing.
  const Step steps[] = {{160, 0, true}, {161, 1, true}, {5, 2, false},
                        {128, 0, true}, {0, 0, false},  {17, 2, false}};
  for (const Step& s : steps) {
    auto before = g.Key();
    g.GetRandom(buffer.data(), s.bytes);
    EXPECT_EQ(g.BlocksSinceGate(), s.blocks_after) << s.bytes;
    EXPECT_EQ(g.Key() != before, s.rekeyed) << s.bytes;
  }
}

TEST(YarrowGenerator, ThresholdZeroIsRejectedAndALoweredThresholdRekeysAtOnce) {
  Counted c;
  c.yarrow.Entropy().ForceReseed(nullptr, 0, 0);
  TGenerator& g = c.yarrow.Generator();
  EXPECT_EQ(ErrorOf([&] { g.SetGateThreshold(0); }),
            "TGenerator.SetGateThreshold: GateThreshold must be at least 1");
  // The refused value leaves the threshold as it was.
  EXPECT_EQ(g.GateThreshold(), 10u);
  std::uint8_t buffer[16 * 6];
  g.GetRandom(buffer, sizeof buffer);
  ASSERT_EQ(g.BlocksSinceGate(), 6u);
  g.SetGateThreshold(4);
  // Taken after the threshold change, so the new key must come from the next draw: 6 counted
  // blocks exceed 4, the generator rekeys first, and the one byte then counts as block 1.
  auto before = g.Key();
  g.GetRandom(buffer, 1);
  EXPECT_NE(g.Key(), before);
  EXPECT_EQ(g.BlocksSinceGate(), 1u);
  g.SetGateThreshold(1);
  g.GetRandom(buffer, 16 * 3);  // a rekey after every block
  EXPECT_EQ(g.BlocksSinceGate(), 0u);
}

TEST(YarrowGenerator, OutputFailsUntilTheFirstReseed) {
  FixedYarrowSystem machine;
  TYarrow yarrow(true, machine);
  std::uint8_t buffer[8];
  EXPECT_EQ(ErrorOf([&] { yarrow.Generator().GetRandom(buffer, 8); }),
            "Yarrow has not been reseeded");
  EXPECT_EQ(ErrorOf([&] { yarrow.Generator().GetRandomFreshCounter(buffer, 8); }),
            "Yarrow has not been reseeded");
  // The generator is blocking, so the reseed has finished when this returns and output can be
  // asked for at once.
  yarrow.Entropy().ForceReseed(nullptr, 0, 0);
  EXPECT_EQ(ErrorOf([&] { yarrow.Generator().GetRandom(buffer, 8); }), "");
}

TEST(YarrowGenerator, KeyCopyFollowsTheKeyLength) {
  TGenerator g;
  const std::uint8_t key[32] = {1, 2, 3};
  // Keys can be set and read back without a reseed; only output needs one.
  g.SetKey(key, 16);
  EXPECT_EQ(g.Key().size(), 16u);
  g.SetKey(key, 32);
  EXPECT_EQ(g.Key(), std::vector<std::uint8_t>(key, key + 32));
}

TEST(YarrowReseed, BlocksAreWipedWhenCompletedStoppedOrDestroyed) {
  auto filled = [](TReseed& r) { std::memset(r.Block().Bytes, 0x5A, kReseedBlockSize); };
  auto zero = [](const std::uint8_t* p) {
    for (std::size_t i = 0; i < kReseedBlockSize; ++i)
      if (p[i] != 0) return false;
    return true;
  };
  int calls = 0;
  TReseed completed(0, false, [&](TReseed&) { ++calls; });
  filled(completed);
  completed.Complete();
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(zero(completed.Block().Bytes));

  TReseed stopped(0, false, [&](TReseed&) { ++calls; });
  filled(stopped);
  // Stopping first drops the completion, so the later Complete must neither run the callback nor
  // leave bytes behind.
  stopped.Stop();
  stopped.Complete();
  EXPECT_EQ(calls, 1);  // the dropped completion never runs
  EXPECT_TRUE(zero(stopped.Block().Bytes));

  // The block is built in a buffer the test owns, so its bytes can still be read after the
  // destructor has run. A plain byte array needs the alignas to hold a TReseedBlock.
  alignas(TReseedBlock) std::uint8_t storage[sizeof(TReseedBlock)];
  auto* block = new (storage) TReseedBlock;
  std::memset(block->Bytes, 0x5A, kReseedBlockSize);
  block->~TReseedBlock();
  EXPECT_TRUE(zero(storage));
}

}  // namespace
}  // namespace halvex::test
