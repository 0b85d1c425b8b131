// The integer pool: first-fit with hint, exhaustion and recovery, checks
// on cached pointers, wiping, the leak assertion and the thread rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include "tests/mp/int/mp_oracle.h"

namespace {

using namespace halvex;

std::string MessageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no error)";
}

// A block as MPRealloc would write it.
void* Block(TMPPool& pool, std::uint32_t limbs) {
  auto* x = static_cast<PMPInteger>(pool.Obtain(limbs));
  x->Size = limbs;
  x->Sign = 1;
  for (std::uint32_t i = 0; i < limbs; ++i) x->Limbs()[i] = 0xA5A5A5A5u + i;
  return x;
}

TEST(MpPool, ExhaustionAt1024OneSlotIntegersAndRecovery) {
  TMPPool pool;
  std::vector<void*> blocks;
  for (int i = 0; i < 1024; ++i) blocks.push_back(Block(pool, 30));  // 30 limbs: one slot
  EXPECT_EQ(TMPPoolInspector::SlotsInUse(pool), 1024u);
  EXPECT_EQ(MessageOf([&] { pool.Obtain(1); }), "TMPPool.Obtain: Out of memory");
  EXPECT_EQ(TMPPoolInspector::SlotsInUse(pool), 1024u);  // a failed Obtain changes nothing
  // Free two neighbours in the middle: a two-slot block fits there, first fit.
  pool.Cache(blocks[500]);
  pool.Cache(blocks[501]);
  EXPECT_EQ(TMPPoolInspector::Hint(pool), 0u);  // wrapped to 0 when the search reached the end
  void* two = Block(pool, 40);                  // 42 words: two slots
  EXPECT_EQ(two, blocks[500]);
  blocks[500] = two;
  blocks.erase(blocks.begin() + 501);
  for (void* b : blocks) pool.Cache(b);
  EXPECT_FALSE(pool.HasAllocations());
  EXPECT_EQ(TMPPoolInspector::Hint(pool), 0u);
  EXPECT_NO_THROW(pool.Close());
}

TEST(MpPool, SlotCountsAndHint) {
  TMPPool pool;
  struct Case {
    std::uint32_t limbs, slots;
  } cases[] = {{0, 1}, {30, 1}, {31, 2}, {64, 3}, {94, 3}, {95, 4}};
  for (const Case& c : cases) {
    void* b = Block(pool, c.limbs);
    EXPECT_EQ(TMPPoolInspector::SlotsInUse(pool), c.slots) << c.limbs << " limbs";
    pool.Cache(b);
  }
  void* a = Block(pool, 1);
  void* b = Block(pool, 1);
  EXPECT_EQ(static_cast<std::uint32_t*>(b) - static_cast<std::uint32_t*>(a), 32);
  EXPECT_EQ(TMPPoolInspector::Hint(pool), 2u);
  pool.Cache(a);
  EXPECT_EQ(TMPPoolInspector::Hint(pool), 0u);
  pool.Cache(b);
}

TEST(MpPool, RejectsDoubleCacheForeignAndMisalignedPointers) {
  TMPPool pool;
  void* b = Block(pool, 3);
  pool.Cache(b);
  EXPECT_EQ(MessageOf([&] { pool.Cache(b); }), "TMPPool.InternalCheck: Invalid pointer");
  std::uint32_t foreign[8] = {1, 1, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(MessageOf([&] { pool.Cache(foreign); }), "TMPPool.Cache: Invalid pointer");
  void* c = Block(pool, 3);
  EXPECT_EQ(MessageOf([&] { pool.Cache(static_cast<std::uint32_t*>(c) + 1); }),
            "TMPPool.InternalCheck: Invalid pointer");
  // A Size that disagrees with the recorded slot count.
  static_cast<PMPInteger>(c)->Size = 200;
  EXPECT_EQ(MessageOf([&] { pool.Cache(c); }), "TMPPool.InternalCheck: Invalid pointer");
  EXPECT_EQ(TMPPoolInspector::SlotsInUse(pool), 1u);  // a rejected Cache leaves the block in place
  static_cast<PMPInteger>(c)->Size = 3;
  pool.Cache(c);
  pool.Cache(nullptr);
  EXPECT_FALSE(pool.HasAllocations());
}

TEST(MpPool, CachedBlocksAreWiped) {
  TMPPool pool;
  void* b = Block(pool, 60);
  const std::uint32_t* words = static_cast<const std::uint32_t*>(b);
  pool.Cache(b);
  EXPECT_TRUE(std::all_of(words, words + 64, [](std::uint32_t w) { return w == 0; }));
  // The global pool wipes through MPDealloc too, and MPRealloc zeroes the
  // limbs of a block it abandons.
  PMPInteger x = LimbsToMPInt(std::vector<std::uint32_t>(20, 0xDEADBEEF).data(), 19, false);
  const std::uint32_t* old = reinterpret_cast<const std::uint32_t*>(x);
  MPRealloc(x, 100);
  EXPECT_TRUE(std::all_of(old, old + 32, [](std::uint32_t w) { return w == 0; }));
  MPDealloc(x);
}

TEST(MpPool, CloseReportsLeakedIntegers) {
  TMPPool pool;
  Block(pool, 5);
  try {
    pool.Close();
    FAIL();
  } catch (const EAssertionFailed& e) {
    EXPECT_STREQ(e.what(), "There are still allocated PMPIntegers in the pool.");
    EXPECT_EQ(e.Unit(), "MpArith");
  }
}

TEST(MpPoolDeathTest, GlobalPoolFailsAtExitWithAnIntegerAllocated) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        IntToMPInt(42);  // never released
        std::exit(0);
      },
      ::testing::KilledBySignal(SIGABRT), "There are still allocated PMPIntegers in the pool");
}

TEST(MpPool, ThreadRule) {
  // The global pool was made by the main thread: every thread may use it.
  std::thread([] {
    MPInt x(IntToMPInt(7));
    EXPECT_EQ(x->Limbs()[0], 7u);
  }).join();
  // A pool made by another thread refuses the main thread.
  std::unique_ptr<TMPPool> pool;
  std::thread([&] { pool = std::make_unique<TMPPool>(16); }).join();
  EXPECT_EQ(MessageOf([&] { pool->Obtain(1); }),
            "TMPPool.CheckThreadID: Called from the wrong thread.");
}

TEST(MpPool, ConcurrentUseKeepsBookkeepingConsistent) {
  const std::uint32_t before = TMPPoolInspector::SlotsInUse(GlobalMPPool());
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t] {
      mp_test::Operands ops(1000 + t);
      for (int i = 0; i < 300; ++i) {
        MPInt a(IntToMPInt(static_cast<std::int32_t>(ops.Word() >> 1)));
        MPRealloc(a.ref(), 1 + ops.Below(70));
        MPInt b(MPCopy(a)), c;
        MPMul2(a, b, c.ref());
        MPSub(c.ref(), c);
        ASSERT_TRUE(MPIsZero(c));
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(TMPPoolInspector::SlotsInUse(GlobalMPPool()), before);
}

}  // namespace
