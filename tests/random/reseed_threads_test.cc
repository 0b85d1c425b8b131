// Background reseeds: completion on the thread that runs the posted tasks
// (the program's main thread), stopping reseeds that are still running or
// whose completion is still queued, and concurrent use of the generator
// while reseeds come and go.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/random/posted_tasks.h"
#include "tests/random/yarrow_test_support.h"
#include "toolkit/random/reseed_thread_support.h"
#include "toolkit/random/yarrow.h"

namespace halvex::test {
namespace {

TEST(ReseedThreads, CompletionRunsWhereThePostedTasksRun) {
  PostedTasks queue;
  TempDir dir;
  TYarrow yarrow(false);
  yarrow.SetSeedFilePath(dir.Path("Yarrow.rnd"));
  std::thread::id completed_on;
  yarrow.OnReseeded = [&](TYarrow&, bool slow) {
    EXPECT_TRUE(slow);
    completed_on = std::this_thread::get_id();
  };
  yarrow.Entropy().ForceReseed(nullptr, 0, 5);
  ASSERT_TRUE(queue.WaitFor(1));
  EXPECT_FALSE(yarrow.Generator().Reseeded());  // not before the main thread ran it
  EXPECT_EQ(ReadAll(dir.Path("Yarrow.rnd")), "");
  ASSERT_TRUE(WaitUntil([&] { return yarrow.Entropy().RunningReseeds() == 1; }));
  queue.RunPosted();
  EXPECT_EQ(completed_on, std::this_thread::get_id());
  EXPECT_TRUE(yarrow.Generator().Reseeded());
  EXPECT_EQ(yarrow.Entropy().RunningReseeds(), 0u);
  EXPECT_EQ(ReadAll(dir.Path("Yarrow.rnd")).size(), kSeedFileBytes);
}

TEST(ReseedThreads, WithoutAPosterTheReseedThreadCompletesItself) {
  TYarrow yarrow(false);
  yarrow.Entropy().ForceReseed(nullptr, 0, 1);
  EXPECT_TRUE(WaitUntil([&] { return yarrow.Generator().Reseeded(); }));
}

TEST(ReseedThreads, StoppedReseedsNeverComplete) {
  PostedTasks queue;
  TempDir dir;
  const std::string path = dir.Path("Yarrow.rnd");
  std::atomic<int> completed{0};
  {
    // A long reseed time keeps the threads in their rounds.
    TYarrow yarrow(false);
    yarrow.SetSeedFilePath(path);
    yarrow.OnReseeded = [&](TYarrow&, bool) { ++completed; };
    for (int i = 0; i < 3; ++i) yarrow.Entropy().ForceReseed(nullptr, 0, 100000);
    EXPECT_EQ(yarrow.Entropy().RunningReseeds(), 3u);
    yarrow.Entropy().StopReseeds();
    EXPECT_EQ(yarrow.Entropy().RunningReseeds(), 0u);
    // And one whose completion is queued when the generator goes.
    yarrow.Entropy().ForceReseed(nullptr, 0, 0);
    ASSERT_TRUE(queue.WaitFor(4));
  }
  queue.RunPosted();  // after destruction: the queued completions do nothing
  EXPECT_EQ(completed.load(), 0);
  EXPECT_EQ(ReadAll(path), "");
}

TEST(ReseedThreads, ConcurrentDrawsWhileInputsCauseReseeds) {
  TYarrow yarrow(false);
  yarrow.Entropy().SetSourceCount(2);
  std::atomic<int> reseeds{0};
  yarrow.OnReseeded = [&](TYarrow&, bool) { ++reseeds; };
  yarrow.Entropy().ForceReseed(nullptr, 0, 0);
  ASSERT_TRUE(WaitUntil([&] { return reseeds.load() == 1; }));

  std::mutex pool_lock;  // the pools' users serialise them
  std::mutex seen_lock;
  std::set<std::string> seen;
  std::atomic<int> duplicates{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 600; ++i) {
        if (t % 2 == 0) {
          std::lock_guard<std::mutex> lock(pool_lock);
          yarrow.Entropy().Accumulate(&i, sizeof i, 1, 0);
        }
        std::string out(32, '\0');
        yarrow.Generator().GetRandom(out.data(), out.size());
        std::lock_guard<std::mutex> lock(seen_lock);
        if (!seen.insert(out).second) ++duplicates;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(duplicates.load(), 0);
  // 1800 inputs: about 8 fast reseeds, each completing on its own thread.
  EXPECT_TRUE(WaitUntil([&] { return yarrow.Entropy().RunningReseeds() == 0; }));
  EXPECT_GE(reseeds.load(), 2);
}

}  // namespace
}  // namespace halvex::test
