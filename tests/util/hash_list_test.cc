#include "toolkit/util/hash_list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <thread>
#include <vector>

#include "toolkit/util/list_errors.h"

namespace halvex {
namespace {

void* Pointer(std::uintptr_t address) { return reinterpret_cast<void*>(address); }

TEST(THashList, BucketIsTheXorOfTheAddressOctets) {
  struct Case {
    std::uintptr_t address;
    std::size_t bucket;
  } cases[] = {
      {0x00000000u, 0x00}, {0x00000001u, 0x01}, {0x12345678u, 0x12 ^ 0x34 ^ 0x56 ^ 0x78},
      {0xFF00FF00u, 0x00}, {0xFFFFFF00u, 0xFF}, {0x80000000u, 0x80},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(THashList::BucketOf(Pointer(c.address)), c.bucket) << std::hex << c.address;
  }
}

TEST(THashList, ThousandPointersEachAppearOnceInTheIndexWalk) {
  std::vector<std::uint64_t> storage(1000);
  THashList list;
  for (auto& slot : storage) list.Add(&slot);
  ASSERT_EQ(list.Count(), 1000);
  std::set<void*> seen;
  for (int i = 0; i < list.Count(); ++i) {
    void* item = list.Item(i);
    EXPECT_TRUE(seen.insert(item).second) << "index " << i << " repeats an item";
    EXPECT_EQ(list.IndexOf(item), i);
    EXPECT_TRUE(list.Contains(item));
  }
  EXPECT_EQ(seen.size(), 1000u);
  for (auto& slot : storage) EXPECT_EQ(seen.count(&slot), 1u);
  EXPECT_EQ(list.First(), list.Item(0));
}

TEST(THashList, AddReturnsGlobalIndexAndRemoveTakesTheFirstOccurrence) {
  THashList list;
  void* low = Pointer(0x01);   // bucket 1
  void* high = Pointer(0x02);  // bucket 2
  EXPECT_EQ(list.Add(high), 0);
  EXPECT_EQ(list.Add(low), 0) << "bucket 1 comes before bucket 2";
  EXPECT_EQ(list.Add(low), 1) << "duplicates are kept";
  EXPECT_EQ(list.IndexOf(high), 2);
  EXPECT_EQ(list.Remove(low), 0);
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.IndexOf(low), 0) << "the second copy is still held";
  EXPECT_EQ(list.Remove(Pointer(0x03)), -1);
  EXPECT_EQ(list.IndexOf(Pointer(0x03)), -1);
  EXPECT_FALSE(list.Contains(Pointer(0x03)));
  EXPECT_FALSE(list.Contains(Pointer(0x0100))) << "bucket 1, not the pointer held there";
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
}

TEST(THashList, IndexesOutsideTheListRaiseListErrors) {
  THashList list;
  list.Add(Pointer(0x10));
  for (int bad : {-1, 1, 1000}) {
    try {
      list.Item(bad);
      ADD_FAILURE() << "no error for " << bad;
    } catch (const EListError& e) {
      EXPECT_EQ(std::string(e.what()), "List index out of bounds (" + std::to_string(bad) + ")");
    }
  }
  list.Clear();
  EXPECT_THROW(list.First(), EListError);
}

TEST(THashList, CapacityGrowsPerBucketAndShrinksNoLowerThanHeld) {
  THashList list;
  EXPECT_EQ(list.Capacity(), 0);
  list.SetCapacity(256 * 4);
  EXPECT_EQ(list.Capacity(), 256 * 4) << "each bucket grew by (n - 0) / 256";
  list.SetCapacity(256 * 4 + 512);
  EXPECT_EQ(list.Capacity(), 256 * 6);
  for (int i = 0; i < 10; ++i) list.Add(Pointer(0x05));  // ten in bucket 5
  EXPECT_GE(list.Capacity(), 255 * 6 + 10) << "recounted after Add reset the cache";
  list.SetCapacity(256);
  EXPECT_EQ(list.Capacity(), 255 * 1 + 10) << "bucket 5 keeps room for its ten";
  EXPECT_EQ(list.Count(), 10);
  list.SetCapacity(0);
  EXPECT_EQ(list.Capacity(), 10);
}

TEST(TThreadHashList, LockSerialisesAddsFromManyThreads) {
  TThreadHashList shared;
  constexpr int kThreads = 4;
  constexpr int kEach = 2000;
  std::vector<std::vector<std::uint32_t>> storage(kThreads, std::vector<std::uint32_t>(kEach));
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (auto& slot : storage[static_cast<std::size_t>(t)]) {
          TThreadHashList::Guard guard(shared);
          guard->Add(&slot);
        }
      });
    }
  }
  THashList& list = shared.Lock();
  EXPECT_EQ(list.Count(), kThreads * kEach);
  // The lock is re-entrant, as a critical section is.
  THashList& again = shared.Lock();
  EXPECT_EQ(&again, &list);
  shared.Unlock();
  shared.Unlock();
}

}  // namespace
}  // namespace halvex
