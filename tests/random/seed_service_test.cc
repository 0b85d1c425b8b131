// The shared seed service through the real server: 16 clients calling
// Accumulate and GetSeed at once (also run under TSan, server included),
// and the seed file in the server's data directory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <cstring>
#include <latch>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/integration/harness.h"
#include "tests/random/yarrow_test_support.h"
#include "toolkit/random/yarrow_seed_file.h"

namespace vellmark::test {
namespace {

std::string SeedFileOf(const TestEnvironment& env) { return env.ServerData() + "Yarrow.rnd"; }

// Sanitizer reports of the server land in its log.
void ExpectCleanServerLog(const TestEnvironment& env) {
  const std::string log = ReadFile(env.Root() + "server.log");
  EXPECT_EQ(log.find("ThreadSanitizer"), std::string::npos) << log;
  EXPECT_EQ(log.find("AddressSanitizer"), std::string::npos) << log;
  EXPECT_EQ(log.find("runtime error"), std::string::npos) << log;
}

TEST(SeedService, SixteenClientsAtOnceGetDistinctThirtyTwoByteSeeds) {
  TestEnvironment env;
  ChildProcess server = StartServer(env);
  ClientApi api(ClientLibrary());
  constexpr int kClients = 16;
  constexpr int kRounds = 120;  // about 1900 inputs: several fast reseeds on the way
  std::latch start(kClients);
  std::mutex seen_lock;
  std::set<std::string> seen;
  std::atomic<int> failures{0}, overruns{0}, duplicates{0};
  std::vector<std::thread> clients;
  for (int t = 0; t < kClients; ++t) {
    clients.emplace_back([&, t] {
      Client c(api);
      if (!c) {
        ++failures;
        return;
      }
      start.arrive_and_wait();
      for (int i = 0; i < kRounds; ++i) {
        unsigned char seed[40];
        std::memset(seed, 0xEE, sizeof seed);
        if (api.GetSeed(c.get(), seed, 32) != 1) ++failures;
        if (seed[32] != 0xEE) ++overruns;
        std::string value(reinterpret_cast<char*>(seed), 32);
        api.Accumulate(c.get(), seed, (t + i) % 33);  // empty inputs too
        std::lock_guard<std::mutex> lock(seen_lock);
        if (!seen.insert(value).second) ++duplicates;
      }
    });
  }
  for (auto& c : clients) c.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(overruns.load(), 0);
  EXPECT_EQ(duplicates.load(), 0);
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kClients * kRounds));
  EXPECT_EQ(server.Terminate(), 0);
  ExpectCleanServerLog(env);
}

TEST(SeedService, SeedFileIsCreatedPrivateAndFilledInTheDataDirectory) {
  TestEnvironment env;
  ChildProcess server = StartServer(env);
  const std::string path = SeedFileOf(env);
  ASSERT_TRUE(Eventually([&] { return ReadFile(path).size() == 32; }));
  EXPECT_EQ(halvex::test::FileMode(path), 0600u);
  EXPECT_FALSE(Exists(env.Root() + "Yarrow.rnd"));  // not where it was started
  EXPECT_EQ(server.Terminate(), 0);
  EXPECT_EQ(ReadFile(path).size(), 32u);

  // A restart reads it (and rewrites it after its reseeds).
  const std::string before = ReadFile(path);
  ChildProcess again = StartServer(env);
  ASSERT_TRUE(Eventually([&] { return ReadFile(path) != before; }));
  EXPECT_EQ(again.Terminate(), 0);
}

TEST(SeedService, ServerDoesNotStartWhileAnotherProcessHoldsTheSeedFile) {
  TestEnvironment env;
  ::mkdir((env.Root() + "state").c_str(), 0700);
  ::mkdir(env.ServerData().c_str(), 0700);
  halvex::TSeedFile held(SeedFileOf(env));  // this process holds it
  ChildProcess server({ServerProgram()}, env.Root() + "server.log", {}, env.Root());
  const int status = server.Wait(60000);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_NE(ReadFile(env.Root() + "server.log").find("cannot start"), std::string::npos);
}

}  // namespace
}  // namespace vellmark::test
