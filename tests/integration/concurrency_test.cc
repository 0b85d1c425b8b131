// Concurrent clients against one server (also run under TSan): login
// races, and signing requests answered in order to the right waiter.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

#include "platform/text.h"
#include "tests/integration/harness.h"

namespace vellmark::test {
namespace {

// Races real client handles against one server process and checks who wins a login and who
// receives which answer. The fixture's members are declared in the order they depend on each
// other: the server needs the environment's folders, and destruction in reverse stops it before
// those folders are removed. All clients live in the test process and share one ClientApi table,
// while each worker thread drives a client handle of its own. Workers only record outcomes; the
// assertions are made by the main thread.
class ConcurrencyTest : public ::testing::Test {
 protected:
  TestEnvironment env;
  ChildProcess server = StartServer(env);
  ClientApi api{ClientLibrary()};
};

TEST_F(ConcurrencyTest, TwoClientsLoggingInAtOnceExactlyOneWins) {
  std::u16string folder = platform::Utf8ToUtf16(env.MakeFolder("main"));
  Client a(api), b(api);
  ASSERT_TRUE(a && b);
  for (int round = 0; round < 25; ++round) {
    // A latch opens only once, so each round needs a new one. It holds both threads until the
    // second arrives, which makes the two LogIn calls overlap as closely as possible.
    std::latch start(2);
    std::atomic<int> wins{0};
    VellmarkClient winner = nullptr;
    std::mutex winner_lock;
    auto attempt = [&](VellmarkClient c) {
      start.arrive_and_wait();
      if (api.LogIn(c, u"Main", folder.c_str()) == 1) {
        ++wins;
        // If both logins wrongly succeeded, two threads would write this plain pointer at once.
        // The lock keeps that failing case a clean assertion on wins rather than a data race.
        std::lock_guard<std::mutex> lock(winner_lock);
        winner = c;
      }
    };
    std::thread t1(attempt, a.get()), t2(attempt, b.get());
    t1.join();
    t2.join();
    ASSERT_EQ(wins.load(), 1) << "round " << round;
    // Frees the folder for the next round. The assertion above has already ended the test unless
    // exactly one thread set winner, so it is not null here.
    api.LogOut(winner);
  }
}

TEST_F(ConcurrencyTest, LoginsToOneFolderUnderOtherNamesOrSpellingsHaveOneWinner) {
  std::string folder = env.MakeFolder("shared");
  struct Attempt {
    std::u16string name, folder;
  };
  // The folder already ends in a slash, so the three paths end in "shared/", "shared//" and
  // "shared/./". They are different strings for one directory, and the third also uses another
  // store name, so neither text nor name may decide who wins.
  const Attempt attempts[] = {{u"Main", platform::Utf8ToUtf16(folder)},
                              {u"Main", platform::Utf8ToUtf16(folder + "/")},
                              {u"Other", platform::Utf8ToUtf16(folder + "./")}};
  Client a(api), b(api), c(api);
  ASSERT_TRUE(a && b && c);
  VellmarkClient clients[] = {a.get(), b.get(), c.get()};
  for (int round = 0; round < 25; ++round) {
    std::latch start(3);
    std::atomic<int> wins{0};
    std::atomic<VellmarkClient> winner{nullptr};
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i) {
      threads.emplace_back([&, i] {
        start.arrive_and_wait();
        if (api.LogIn(clients[i], attempts[i].name.c_str(), attempts[i].folder.c_str()) == 1) {
          ++wins;
          winner = clients[i];
        }
      });
    }
    for (auto& t : threads) t.join();
    ASSERT_EQ(wins.load(), 1) << "round " << round;
    api.LogOut(winner.load());
  }
}

TEST_F(ConcurrencyTest, TwoWaitingRequestsGetTheirOwnAnswersInOrder) {
  Client signer(api), first(api), second(api);
  ASSERT_EQ(api.LogIn(signer.get(), u"CA", platform::Utf8ToUtf16(env.MakeFolder("ca")).c_str()), 1);
  // Returns false while no request is waiting, which lets Eventually poll it. The bytes are copied
  // into out so they can be compared after later calls.
  auto check = [&](std::string* out) {
    const void* data = nullptr;
    std::int32_t length = 0;
    if (api.CheckSignCertReq(signer.get(), &data, &length) != 1) return false;
    out->assign(static_cast<const char*>(data), static_cast<std::size_t>(length));
    return true;
  };
  struct Result {
    std::string cert = std::string(2048, '\0');
    // Goes in as the capacity of cert and comes back as the length of the answer, which is why the
    // comparisons below cut cert to this length.
    std::int32_t length = 2048;
  } r1, r2;
  // SignCertReq blocks until the signer answers, so each request runs on its own thread.
  auto request = [&](VellmarkClient c, const std::string& req, Result& r) {
    api.SignCertReq(c, u"CA", req.data(), static_cast<std::int32_t>(req.size()), r.cert.data(),
                    &r.length);
  };
  std::string req1 = TestCertificate(1), req2 = TestCertificate(2), cert1 = TestCertificate(11),
              cert2 = TestCertificate(12);
  // The second request starts only after the signer has seen the first. That fixes the queue order
  // without relying on how the threads are scheduled.
  std::thread t1(request, first.get(), req1, std::ref(r1));
  std::string seen;
  ASSERT_TRUE(Eventually([&] { return check(&seen); }));
  std::thread t2(request, second.get(), req2, std::ref(r2));
  // The older request is handed out until it is answered.
  EXPECT_EQ(seen, req1);
  api.SignedCertReq(signer.get(), cert1.data(), static_cast<std::int32_t>(cert1.size()));
  ASSERT_TRUE(Eventually([&] { return check(&seen) && seen == req2; }));
  api.SignedCertReq(signer.get(), cert2.data(), static_cast<std::int32_t>(cert2.size()));
  t1.join();
  t2.join();
  EXPECT_EQ(r1.cert.substr(0, static_cast<std::size_t>(r1.length)), cert1);
  EXPECT_EQ(r2.cert.substr(0, static_cast<std::size_t>(r2.length)), cert2);
}

TEST_F(ConcurrencyTest, ManyClientsWorkOnTheirOwnStoresAtOnce) {
  constexpr int kClients = 8;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int i = 0; i < kClients; ++i) {
    std::u16string folder = platform::Utf8ToUtf16(env.MakeFolder("s" + std::to_string(i)));
    // folder is captured by value because the loop's variable is gone before the thread may read
    // it.
    threads.emplace_back([&, i, folder] {
      Client c(api);
      if (!c || api.LogIn(c.get(), u"S", folder.c_str()) != 1) {
        ++failures;
        return;
      }
      for (int k = 0; k < 50; ++k) {
        // The numbers never overlap between clients: client 3 uses 3000 to 3049, client 4 starts
        // at 4000.
        std::string der = TestCertificate(static_cast<std::uint32_t>(i * 1000 + k));
        api.AddCert(c.get(), der.data(), static_cast<std::int32_t>(der.size()));
        // The AddCert call is not checked itself, so this lookup is what shows that the
        // certificate arrived.
        if (api.FindCert(c.get(), der.data(), static_cast<std::int32_t>(der.size())) != 1)
          ++failures;
        unsigned char seed[32];
        if (api.GetSeed(c.get(), seed, 32) != 1) ++failures;
      }
      api.LogOut(c.get());
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace vellmark::test
