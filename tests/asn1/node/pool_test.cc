// The node pool: blocks, reservation, give-back only of completely free
// blocks, reference counting, shutdown, and concurrent use.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tests/asn1/asn1_test_util.h"
#include "toolkit/asn1/node/asn1_pool.h"

namespace halvex {
namespace {

using test::ErrorOf;
using test::Hex;

TEST(Asn1Pool, ReservesOnlyBeyondTheFreeCount) {
  NodePoolStats before = PoolStats();
  ReserveNodes(10);  // not above one block: nothing
  ReserveNodes(before.free);
  EXPECT_EQ(PoolStats().blocks, before.blocks);
  ReserveNodes(before.free + 3000);
  NodePoolStats after = PoolStats();
  EXPECT_EQ(after.blocks, before.blocks + 1);
  EXPECT_EQ(after.free, before.free + 3000);
  ReserveNodes(after.free - 5);  // fewer than are free: nothing
  EXPECT_EQ(PoolStats().blocks, after.blocks);
}

TEST(Asn1Pool, GivesBackOnlyCompletelyFreeBlocks) {
  std::size_t baseline = PoolStats().live;
  ReserveNodes(PoolStats().free + 4096);
  std::vector<ASN1Ref> nodes;
  for (int i = 0; i < 5000; ++i) nodes.push_back(ASN1Ref::Create());
  std::size_t peak = PoolStats().blocks;
  // Keep every 1500th node alive while freeing the rest: no block that
  // still holds one of them may go.
  std::vector<ASN1Ref> keep;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (i % 1500 == 0) keep.push_back(nodes[i]);
  }
  nodes.clear();
  for (ASN1Ref& k : keep) {
    k->SetVarName("still here");  // ASan: the memory must still be ours
    k->SetContents(std::string_view("abc"));
    EXPECT_EQ(k->ContentView(), "abc");
  }
  EXPECT_LE(PoolStats().blocks, peak);
  EXPECT_EQ(PoolStats().live, baseline + keep.size());
  keep.clear();
  // Churn enough to trigger the give-back check repeatedly.
  for (int round = 0; round < 4; ++round) {
    std::vector<ASN1Ref> batch;
    for (int i = 0; i < 2048; ++i) batch.push_back(ASN1Ref::Create());
  }
  EXPECT_LT(PoolStats().blocks, peak);
}

TEST(Asn1Pool, NodesOfManyBlocksKeepTheirOwnMemory) {
  // Forty blocks' worth, created one by one (fresh blocks, not one
  // reservation), then freed out of order while one node of every block
  // stays: each survivor must still find its own block.
  const std::size_t baseline = PoolStats().live;
  const std::size_t count = 40 * kNodeBlockSize;
  std::vector<ASN1Ref> nodes;
  nodes.reserve(count);
  for (std::size_t i = 0; i < count; ++i) nodes.push_back(ASN1Ref::Create());
  const std::size_t peak = PoolStats().blocks;
  std::vector<ASN1Ref> keep;
  for (std::size_t i = 0; i < count; i += kNodeBlockSize) keep.push_back(nodes[i + i % 7]);
  for (std::size_t stride : {3u, 2u, 1u}) {
    for (std::size_t i = stride - 1; i < count; i += stride) nodes[i].reset();
  }
  EXPECT_EQ(PoolStats().live, baseline + keep.size());
  for (ASN1Ref& k : keep) {
    k->SetContents(std::string_view("kept"));
    EXPECT_EQ(k->ContentView(), "kept");
  }
  keep.clear();
  EXPECT_EQ(PoolStats().live, baseline);
  // With every node free, the blocks go back as the pool churns.
  for (int round = 0; round < 4; ++round) {
    std::vector<ASN1Ref> batch;
    for (std::size_t i = 0; i < 2 * kNodeBlockSize; ++i) batch.push_back(ASN1Ref::Create());
  }
  EXPECT_LT(PoolStats().blocks, peak);
  // A tree of that size decodes and goes again.
  std::string body;
  for (std::size_t i = 0; i < count; ++i) body += std::string("\x02\x01\x01", 3);
  ASN1Ref tree = test::Decode(EncodeIdentifier(0, true, 16) +
                              EncodeLength(static_cast<std::int32_t>(body.size())) + body);
  EXPECT_EQ(tree->ItemCount(), static_cast<std::int32_t>(count));
  EXPECT_EQ(tree->Items(static_cast<std::int32_t>(count) - 1)->ContentView(), "\x01");
  tree.reset();
  EXPECT_EQ(PoolStats().live, baseline);
}

TEST(Asn1Pool, ReferenceCountsAndRelease) {
  ASN1Ref a = ASN1Ref::Create();
  EXPECT_EQ(a->RefCount(), 1);
  {
    ASN1Ref b = a;
    EXPECT_EQ(a->RefCount(), 2);
  }
  EXPECT_EQ(a->RefCount(), 1);
  std::size_t live = PoolStats().live;
  a->SetConstructed(true);
  a->AllocContents(3);
  EXPECT_EQ(PoolStats().live, live + 3);
  a->AllocContents(1);
  EXPECT_EQ(PoolStats().live, live + 1);
  EXPECT_GE(a->Capacity(), 3);
  TASN1Struct* raw = a.get();
  raw->AddRef();
  a.reset();
  EXPECT_EQ(PoolStats().live, live + 1);  // the raw reference keeps both
  EXPECT_EQ(raw->Release(), 0);
  EXPECT_EQ(PoolStats().live, live - 1);
  // The slot is back on the free list, zero-filled: a second release is
  // caught.
  EXPECT_EQ(ErrorOf([&] { raw->Release(); }), "Internal error - wrong ref count");
}

// Runs in a child process: shutting the engine down would pull the nodes
// out from under anything else this test program holds.
TEST(Asn1Pool, ShutdownFreesEverythingAndRefusesNewNodes) {
  EXPECT_EXIT(
      {
        ASN1Ref keep = ASN1Ref::Create();
        keep->SetConstructed(true);
        keep->AllocContents(2);
        DoneASN1();
        bool refused = false;
        try {
          ASN1Ref::Create();
        } catch (const EAbort&) {
          refused = true;
        }
        keep.reset();  // after shutdown a held reference lets go quietly
        InitASN1();
        bool fresh = PoolStats().live == 0 && ASN1Ref::Create();
        std::exit(refused && fresh ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(Asn1Pool, ConcurrentDecodingOnSeparateTrees) {
  std::string der = Hex("30 0A 02 01 01 30 03 04 01 41 31 00");
  std::vector<std::thread> threads;
  std::vector<int> ok(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) {
        ASN1Ref node = test::Decode(der, i % 2 == 0);
        ASN1Ref copy = ASN1Ref::Create();
        copy->Assign(node.get());
        if (copy->EncodeToString() == node->EncodeToString() &&
            ASN1StructCompare(copy.get(), node.get()))
          ++ok[static_cast<std::size_t>(t)];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int n : ok) EXPECT_EQ(n, 500);
}

// The pool lock is re-entrant for its holder and excludes other threads:
// a node created on another thread can only appear after the holder has
// let go of every nested entry.
TEST(Asn1Pool, LockIsReentrantPerThread) {
  std::atomic<bool> released{false};
  std::atomic<bool> other_done{false};
  std::atomic<bool> saw_release{false};
  std::thread other;
  {
    PoolLock outer;
    {
      PoolLock inner;                      // the same thread enters again
      ASN1Ref nested = ASN1Ref::Create();  // and creation nests inside it
      ASSERT_TRUE(nested);
    }
    other = std::thread([&] {
      ASN1Ref node = ASN1Ref::Create();
      saw_release = released.load();
      other_done = true;
    });
    std::this_thread::yield();
    EXPECT_FALSE(other_done.load());
    released = true;
  }
  other.join();
  EXPECT_TRUE(saw_release.load());
}

}  // namespace
}  // namespace halvex
