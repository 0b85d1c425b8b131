// Bounded load: 32 clients make mixed calls against one server for
// VELLMARK_LOAD_SECONDS (default 20). No call may fail, no certificate may
// be lost, and the server's memory must stay flat.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "platform/text.h"
#include "tests/integration/harness.h"

namespace vellmark::test {
namespace {

long ResidentKiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  while (in >> key) {
    if (key == "VmRSS:") {
      long kib = 0;
      in >> kib;
      return kib;
    }
    in.ignore(4096, '\n');
  }
  return -1;
}

TEST(Load, ThirtyTwoClientsMakeMixedCallsWithoutFailures) {
  constexpr int kClients = 32;
  const char* env_seconds = std::getenv("VELLMARK_LOAD_SECONDS");
  const int seconds = env_seconds ? std::max(1, std::atoi(env_seconds)) : 20;
  TestEnvironment env;
  // Under AddressSanitizer freed memory sits in a quarantine that would
  // look like growth; a small one keeps the memory check meaningful.
  const char* asan = std::getenv("ASAN_OPTIONS");
  std::string asan_options = std::string("ASAN_OPTIONS=") + (asan ? asan : "") +
                             ":quarantine_size_mb=4:thread_local_quarantine_size_kb=64";
  ChildProcess server = StartServer(env, {asan_options});
  ClientApi api(ClientLibrary());

  std::atomic<bool> stop{false};
  std::atomic<long> calls{0}, failures{0};
  std::vector<std::thread> threads;
  std::vector<std::vector<std::string>> kept(kClients);
  for (int i = 0; i < kClients; ++i) {
    std::u16string folder = platform::Utf8ToUtf16(env.MakeFolder("s" + std::to_string(i)));
    threads.emplace_back([&, i, folder] {
      Client c(api);
      if (!c || api.LogIn(c.get(), u"S", folder.c_str()) != 1) {
        ++failures;
        return;
      }
      auto fail_if = [&](bool bad) {
        ++calls;
        if (bad) ++failures;
      };
      for (std::uint32_t k = 0; !stop.load(); ++k) {
        std::string der = FakeDer(static_cast<std::uint32_t>(i) << 20 | k, 200 + k % 900);
        auto len = static_cast<std::int32_t>(der.size());
        api.AddCert(c.get(), der.data(), len);
        fail_if(api.FindCert(c.get(), der.data(), len) != 1);
        if (k % 2 == 0) {
          api.RemoveCert(c.get(), der.data(), len);
          fail_if(api.FindCert(c.get(), der.data(), len) != 0);
        } else if (kept[i].size() < 200) {
          kept[i].push_back(der);
        } else {
          api.RemoveCert(c.get(), der.data(), len);
        }
        fail_if(api.ActivateQuery(c.get()) < -1);
        unsigned char seed[32];
        fail_if(api.GetSeed(c.get(), seed, 32) != 1);
        api.Accumulate(c.get(), seed, 32);
        const void* data;
        std::int32_t length;
        fail_if(api.CheckSignCertReq(c.get(), &data, &length) != 0);
      }
      api.LogOut(c.get());
    });
  }
  std::this_thread::sleep_for(std::chrono::seconds(std::min(3, seconds)));
  long rss_start = ResidentKiB(server.Pid());
  std::this_thread::sleep_for(std::chrono::seconds(std::max(0, seconds - 3)));
  stop = true;
  for (auto& t : threads) t.join();
  long rss_end = ResidentKiB(server.Pid());

  EXPECT_EQ(failures.load(), 0);
  EXPECT_GT(calls.load(), kClients);
  Client checker(api);
  long lost = 0;
  for (const auto& list : kept) {
    for (const auto& der : list) {
      lost += api.FindCert(checker.get(), der.data(), static_cast<std::int32_t>(der.size())) != 1;
    }
  }
  EXPECT_EQ(lost, 0);
  // Flat: the certificates kept (32 x 200 x ~1 KiB) plus allocator slack.
  EXPECT_LT(rss_end - rss_start, 32 * 1024) << "start " << rss_start << " KiB, end " << rss_end;
  std::printf("load: %ld calls in %d s by %d clients; server RSS %ld -> %ld KiB\n", calls.load(),
              seconds, kClients, rss_start, rss_end);
}

}  // namespace
}  // namespace vellmark::test

namespace vellmark::test {
namespace {

// With every connection slot taken, CreateClient waits the full 20000 ms
// busy timeout, then gives a client object whose calls fail; it starts no
// second server.
TEST(Load, BusyServerGivesAnUnconnectedClientAfterTheTimeout) {
  TestEnvironment env;
  ChildProcess server = StartServer(env, {"VELLMARK_MAX_CONNECTIONS=1"});
  ClientApi api(ClientLibrary());
  // The readiness probe may still hold the slot for a moment.
  std::unique_ptr<Client> holder;
  ASSERT_TRUE(Eventually([&] {
    holder = std::make_unique<Client>(api);
    unsigned char seed[4];
    return api.GetSeed(holder->get(), seed, 4) == 1;
  }));
  Client late(api);
  ASSERT_TRUE(late);
  unsigned char seed[4];
  EXPECT_EQ(api.GetSeed(late.get(), seed, 4), 0);
  holder.reset();
  Client next(api);
  EXPECT_EQ(api.GetSeed(next.get(), seed, 4), 1);
}

}  // namespace
}  // namespace vellmark::test
