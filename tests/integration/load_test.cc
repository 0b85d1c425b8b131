// Bounded load: 32 clients make mixed calls against one server for
// VELLMARK_LOAD_SECONDS (default 20), and again for 40% of that time while
// hostile clients are attached. No call may fail, no certificate may be
// lost, and the server's memory must stay flat.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>

#include <sys/socket.h>
#include <thread>
#include <vector>

#include "platform/text.h"
#include "tests/integration/harness.h"

namespace vellmark::test {
namespace {

constexpr int kClients = 32;

int LoadSeconds(int share_percent) {
  const char* env_seconds = std::getenv("VELLMARK_LOAD_SECONDS");
  const int seconds = env_seconds ? std::max(1, std::atoi(env_seconds)) : 20;
  return std::max(1, seconds * share_percent / 100);
}

// Under AddressSanitizer freed memory sits in a quarantine that would look
// like growth; a small one keeps the memory check meaningful.
std::string SmallQuarantine() {
  const char* asan = std::getenv("ASAN_OPTIONS");
  return std::string("ASAN_OPTIONS=") + (asan ? asan : "") +
         ":quarantine_size_mb=4:thread_local_quarantine_size_kb=64";
}

// kClients well-behaved clients, each logged in to a store of its own,
// making mixed calls until Finish().
class MixedLoad {
 public:
  MixedLoad(const ClientApi& api, const TestEnvironment& env) : api_(api), kept_(kClients) {
    for (int i = 0; i < kClients; ++i) {
      std::u16string folder = platform::Utf8ToUtf16(env.MakeFolder("s" + std::to_string(i)));
      threads_.emplace_back([this, i, folder] { Run(i, folder); });
    }
  }
  void Finish() {
    stop_ = true;
    for (auto& t : threads_) t.join();
    threads_.clear();
  }
  ~MixedLoad() {
    if (!threads_.empty()) Finish();
  }
  long Calls() const { return calls_; }
  long Failures() const { return failures_; }
  // Kept certificates that no store holds any more.
  long Lost() {
    Client checker(api_);
    long lost = 0;
    for (const auto& list : kept_) {
      for (const auto& der : list) {
        lost +=
            api_.FindCert(checker.get(), der.data(), static_cast<std::int32_t>(der.size())) != 1;
      }
    }
    return lost;
  }

 private:
  void Run(int i, const std::u16string& folder) {
    Client c(api_);
    if (!c || api_.LogIn(c.get(), u"S", folder.c_str()) != 1) {
      ++failures_;
      return;
    }
    auto fail_if = [&](bool bad) {
      ++calls_;
      if (bad) ++failures_;
    };
    for (std::uint32_t k = 0; !stop_.load(); ++k) {
      std::string der = TestCertificate(static_cast<std::uint32_t>(i) << 20 | k, 200 + k % 900);
      auto len = static_cast<std::int32_t>(der.size());
      api_.AddCert(c.get(), der.data(), len);
      fail_if(api_.FindCert(c.get(), der.data(), len) != 1);
      if (k % 2 == 0) {
        api_.RemoveCert(c.get(), der.data(), len);
        fail_if(api_.FindCert(c.get(), der.data(), len) != 0);
      } else if (kept_[i].size() < 200) {
        kept_[i].push_back(der);
      } else {
        api_.RemoveCert(c.get(), der.data(), len);
      }
      fail_if(api_.ActivateQuery(c.get()) < -1);
      unsigned char seed[32];
      fail_if(api_.GetSeed(c.get(), seed, 32) != 1);
      api_.Accumulate(c.get(), seed, 32);
      const void* data;
      std::int32_t length;
      fail_if(api_.CheckSignCertReq(c.get(), &data, &length) != 0);
    }
    api_.LogOut(c.get());
  }

  const ClientApi& api_;
  std::atomic<bool> stop_{false};
  std::atomic<long> calls_{0}, failures_{0};
  std::vector<std::vector<std::string>> kept_;
  std::vector<std::thread> threads_;
};

TEST(Load, ThirtyTwoClientsMakeMixedCallsWithoutFailures) {
  const int seconds = LoadSeconds(100);
  TestEnvironment env;
  ChildProcess server = StartServer(env, {SmallQuarantine()});
  ClientApi api(ClientLibrary());
  MixedLoad load(api, env);
  std::this_thread::sleep_for(std::chrono::seconds(std::min(3, seconds)));
  long rss_start = ResidentKiB(server.Pid());
  std::this_thread::sleep_for(std::chrono::seconds(std::max(0, seconds - 3)));
  load.Finish();
  long rss_end = ResidentKiB(server.Pid());

  EXPECT_EQ(load.Failures(), 0);
  EXPECT_GT(load.Calls(), kClients);
  EXPECT_EQ(load.Lost(), 0);
  // Flat: the certificates kept (32 x 200 x ~1 KiB) plus allocator slack.
  EXPECT_LT(rss_end - rss_start, 32 * 1024) << "start " << rss_start << " KiB, end " << rss_end;
  std::printf("load: %ld calls in %d s by %d clients (%ld calls/s); server RSS %ld -> %ld KiB\n",
              load.Calls(), seconds, kClients, load.Calls() / seconds, rss_start, rss_end);
}

// Misbehaving clients, kept attached by one thread: one that reads its
// answers slowly, 64 that never send anything and a flood of 16 that
// announce a frame and send nothing more; each one the server closes comes
// back.
class HostileClients {
 public:
  explicit HostileClients(const std::string& pipe) : pipe_(pipe) {
    thread_ = std::thread([this] { Run(); });
  }
  ~HostileClients() {
    stop_ = true;
    thread_.join();
  }
  long Reconnects() const { return reconnects_; }

 private:
  void Run() {
    std::vector<std::unique_ptr<RawConnection>> idle(64), flood(16);
    std::unique_ptr<RawConnection> slow;
    std::string payload = EncodedRequest("GetSeed", "Yarrow");
    std::string requests;
    for (int i = 0; i < 4000; ++i) {
      requests += FrameHeader(static_cast<std::uint32_t>(payload.size())) + payload;
    }
    std::size_t offset = 0;
    char sink[1024];
    while (!stop_) {
      for (auto& c : idle) Refill(c, "");
      for (auto& c : flood) Refill(c, FrameHeader((64u << 20) - 1));
      if (!slow || ::recv(slow->Fd(), sink, sizeof sink, MSG_DONTWAIT) == 0) {
        slow = std::make_unique<RawConnection>(pipe_, false);
        offset = 0;
      }
      // The slow reader keeps its requests coming and takes 1 KiB of
      // answers every 20 ms.
      ssize_t n = ::send(slow->Fd(), requests.data() + offset, requests.size() - offset,
                         MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n > 0) offset = (offset + static_cast<std::size_t>(n)) % requests.size();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  // A connection the server has closed is replaced by a new one.
  void Refill(std::unique_ptr<RawConnection>& c, const std::string& first_bytes) {
    if (c && !c->ClosedByServer(0)) return;
    if (c) ++reconnects_;
    c = std::make_unique<RawConnection>(pipe_, false);
    if (!first_bytes.empty()) c->SendRaw(first_bytes);
  }

  std::string pipe_;
  std::atomic<bool> stop_{false};
  std::atomic<long> reconnects_{0};
  std::thread thread_;
};

TEST(Load, WellBehavedClientsAreServedWhileHostileOnesAreAttached) {
  const int seconds = LoadSeconds(40);
  TestEnvironment env;
  ChildProcess server = StartServer(env, {SmallQuarantine(), "VELLMARK_FRAME_TIMEOUT_MS=2000"});
  ClientApi api(ClientLibrary());
  long rss_start = ResidentKiB(server.Pid());
  long calls = 0;
  {
    HostileClients hostile(env.PipePath());
    MixedLoad load(api, env);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    load.Finish();
    calls = load.Calls();
    EXPECT_EQ(load.Failures(), 0);
    EXPECT_GT(calls, kClients);
    EXPECT_GT(hostile.Reconnects(), 0);  // the server did close some of them
    EXPECT_EQ(load.Lost(), 0);
  }
  long rss_end = ResidentKiB(server.Pid());
  // The flood alone announces 16 x 64 MiB; what stays is the kept
  // certificates, the threads of the clients that came and went, and (with
  // AddressSanitizer) their shadow memory.
  EXPECT_LT(rss_end - rss_start, 256 * 1024) << "start " << rss_start << " KiB, end " << rss_end;
  std::printf(
      "load with hostile clients: %ld calls in %d s (%ld calls/s); server RSS %ld -> %ld KiB\n",
      calls, seconds, calls / seconds, rss_start, rss_end);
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
