// The server against clients that misbehave, as real processes: one that
// never reads its answers, more clients than descriptors, announced
// frames that never come, silent and half-sent connections, and waiting
// signing requests that would take every slot. Each test prints the
// figure it measures.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <thread>

#include "platform/frame_io.h"
#include "platform/pipe_channel.h"
#include "platform/process.h"
#include "platform/remote_exception.h"
#include "platform/text.h"
#include "tests/integration/harness.h"

namespace vellmark::test {
namespace {

using platform::Utf8ToUtf16;

// Bytes this end has sent that the server has not read yet.
int Unread(int fd) {
  int queued = 0;
  return ::ioctl(fd, TIOCOUTQ, &queued) == 0 ? queued : -1;
}

// Lets the test process hold many sockets.
void AllowOpenFiles(rlim_t wanted) {
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  if (limit.rlim_cur < wanted) {
    limit.rlim_cur = std::min(wanted, limit.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
}

TEST(HostileClients, ClientThatNeverReadsDoesNotHoldUpTheStop) {
  TestEnvironment env;
  // Only the stop may end the blocked answer: no write deadline in reach.
  ChildProcess server = StartServer(env, {"VELLMARK_WRITE_TIMEOUT_MS=600000"});
  auto raw = std::make_shared<RawConnection>(env.PipePath());
  ASSERT_TRUE(raw->Connected());
  auto sent = std::make_shared<std::atomic<long>>(0);
  std::string payload = EncodedRequest("FindCert", "VellmarkSrvc", {{"Cert", TestCertificate(1)}});
  std::string one = FrameHeader(static_cast<std::uint32_t>(payload.size())) + payload;
  std::string burst;
  for (int i = 0; i < 256; ++i) burst += one;
  // Requests go out until the server stops taking them; no answer is read.
  std::thread sender([raw, sent, burst] {
    while (platform::WriteExact(raw->Fd(), burst.data(), burst.size())) *sent += burst.size();
  });
  struct Joiner {  // also when an assertion ends the test early
    std::thread& thread;
    int fd;
    ~Joiner() {
      ::shutdown(fd, SHUT_RDWR);
      thread.join();
    }
  } joiner{sender, raw->Fd()};
  // The server has stopped reading: it is stuck writing answers nobody takes.
  ASSERT_TRUE(Eventually([&] { return *sent > (256 << 10) && Unread(raw->Fd()) > (100 << 10); }));
  auto start = std::chrono::steady_clock::now();
  server.Signal(SIGTERM);
  int status = server.Wait(60000);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                  start)
                .count();
  ASSERT_TRUE(WIFEXITED(status)) << "the server did not stop";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::printf("stop with a client that never reads: exited %lld ms after SIGTERM\n",
              static_cast<long long>(ms));
  // Name and lock are free again: the next server starts at once.
  EXPECT_NO_THROW(StartServer(env));
}

TEST(HostileClients, ClientsBeyondTheDescriptorLimitAreToldBusyNotLeftHanging) {
  TestEnvironment env;
  AllowOpenFiles(4096);
  ChildSetup setup;
  setup.env = {"VELLMARK_MAX_CONNECTIONS=4"};
  setup.max_open_files = 96;
  ChildProcess server = StartServer(env, setup);
  std::vector<std::unique_ptr<RawConnection>> clients;
  for (int i = 0; i < 300; ++i) {
    clients.push_back(std::make_unique<RawConnection>(env.PipePath(), false));
    ASSERT_TRUE(clients.back()->Connected()) << "client " << i << " found the backlog full";
  }
  // Answers come in the order of arrival: slots, the line (no answer yet),
  // then busy; the last client is told at once instead of hanging.
  std::vector<char> answers(clients.size(), 0);
  ASSERT_TRUE(Eventually([&] {
    for (std::size_t i = 0; i < clients.size(); ++i) {
      if (answers[i] == 0) answers[i] = clients[i]->ReadGreeting(0);
    }
    return answers.back() != 0;
  }));
  long served = std::count(answers.begin(), answers.end(), 'R');
  long busy = std::count(answers.begin(), answers.end(), 'B');
  long waiting = static_cast<long>(answers.size()) - served - busy;
  EXPECT_GE(served, 1);
  EXPECT_GE(busy, 150) << "served " << served << ", waiting " << waiting;
  // The library's connect gives up with "busy" within its own time.
  platform::PipeChannel late(env.PipePath());
  late.SetBusyTimeoutMs(500);
  EXPECT_THROW(late.Open(), platform::EPipeBusy);
  // Everyone in line is served in turn once the others go.
  std::vector<std::size_t> line;
  for (std::size_t i = 0; i < clients.size(); ++i) {
    if (answers[i] == 0) {
      line.push_back(i);
    } else {
      clients[i].reset();
    }
  }
  std::size_t admitted = 0;
  EXPECT_TRUE(Eventually([&] {
    for (; admitted < line.size(); ++admitted) {
      char greeting = clients[line[admitted]]->ReadGreeting(0);
      if (greeting == 0) return false;
      EXPECT_EQ(greeting, 'R') << "client " << line[admitted];
      clients[line[admitted]].reset();
    }
    return true;
  })) << admitted
      << " of " << line.size() << " in line were served";
  EXPECT_TRUE(WaitForServer(env.PipePath(), 60000));
  std::printf("descriptor limit 96: %ld served, %ld waited in line, %ld told busy\n", served,
              waiting, busy);
}

TEST(HostileClients, AnnouncedFramesThatNeverArriveHoldNoMemory) {
  TestEnvironment env;
  ChildProcess server = StartServer(env);
  RawConnection probe(env.PipePath());
  long before = ResidentKiB(server.Pid());
  std::vector<std::unique_ptr<RawConnection>> senders;
  for (int i = 0; i < 32; ++i) {
    senders.push_back(std::make_unique<RawConnection>(env.PipePath()));
    ASSERT_TRUE(senders.back()->Connected());
    senders.back()->SendRaw(FrameHeader((64u << 20) - 1));  // the largest frame allowed
  }
  // Every header has been read by the server.
  ASSERT_TRUE(Eventually([&] {
    for (auto& s : senders) {
      if (Unread(s->Fd()) != 0) return false;
    }
    return true;
  }));
  ASSERT_EQ(probe.Exchange(EncodedRequest("ListCACerts")).Kind(), platform::MessageKind::Response);
  long after = ResidentKiB(server.Pid());
  std::printf("32 header-only frames of 64 MiB: server RSS %ld -> %ld KiB\n", before, after);
  EXPECT_LT(after - before, 64 * 1024);
}

// Descriptors the server holds open.
long OpenFilesOf(pid_t pid) {
  std::error_code error;
  long n = 0;
  for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    ++n;
  }
  return n;
}

TEST(HostileClients, ThousandIdleConnectionsCostLittle) {
  TestEnvironment env;
  AllowOpenFiles(4096);
  ChildProcess server = StartServer(env);
  long before = ResidentKiB(server.Pid());
  std::vector<std::unique_ptr<RawConnection>> idle;
  for (int i = 0; i < 1000; ++i) {
    idle.push_back(std::make_unique<RawConnection>(env.PipePath(), false));
    ASSERT_TRUE(idle.back()->Connected()) << "client " << i << " found the backlog full";
  }
  // All taken in: 64 hold a slot, the rest wait in line.
  ASSERT_TRUE(Eventually([&] { return OpenFilesOf(server.Pid()) >= 1000; }));
  long with_idle = ResidentKiB(server.Pid());
  std::printf("1000 idle connections: server RSS %ld -> %ld KiB\n", before, with_idle);
  EXPECT_LT(with_idle - before, 128 * 1024);
  // None was told busy (each one silent in its slot gives it to the next).
  long busy = 0;
  for (auto& c : idle) busy += c->ReadGreeting(0) == 'B';
  EXPECT_EQ(busy, 0);
  idle.clear();
  EXPECT_TRUE(WaitForServer(env.PipePath(), 60000));
}

TEST(HostileClients, SilentAndHalfSentConnectionsDoNotLockOthersOut) {
  TestEnvironment env;
  ChildProcess server =
      StartServer(env, {"VELLMARK_MAX_CONNECTIONS=2", "VELLMARK_FRAME_TIMEOUT_MS=1000"});
  RawConnection half(env.PipePath()), silent(env.PipePath());
  ASSERT_TRUE(half.Connected() && silent.Connected());
  half.SendRaw(FrameHeader(200) + "the first few bytes");
  ClientApi api(ClientLibrary());
  Client client(api);  // waits in line until a slot frees
  unsigned char seed[32];
  EXPECT_EQ(api.GetSeed(client.get(), seed, 32), 1);
  EXPECT_TRUE(half.ClosedByServer());
}

TEST(HostileClients, WaitingSigningRequestsLeaveTheSignerASlot) {
  TestEnvironment env;
  ChildProcess server = StartServer(env, {"VELLMARK_MAX_CONNECTIONS=2"});
  constexpr int kRequests = 4;
  WriteFile(env.Root() + "request.der", TestCertificate(1));
  std::vector<ChildProcess> requesters;
  for (int i = 0; i < kRequests; ++i) {
    requesters.emplace_back(
        std::vector<std::string>{DriverProgram(), "sign-request", "CA", env.Root() + "request.der",
                                 "1000", env.Root() + "answer" + std::to_string(i)},
        env.Root() + "requester.log");
  }
  // Every requester is connected (and has sent its request, or is about
  // to) before the signer tries to get in.
  ASSERT_TRUE(Eventually([&] {
    std::string log = ReadFile(env.Root() + "requester.log");
    return std::count(log.begin(), log.end(), 'w') == kRequests;  // "waiting" lines
  }));
  ClientApi api(ClientLibrary());
  Client signer(api);
  ASSERT_EQ(api.LogIn(signer.get(), u"CA", Utf8ToUtf16(env.MakeFolder("ca")).c_str()), 1);
  for (int answered = 0; answered < kRequests; ++answered) {
    const void* data;
    std::int32_t length;
    ASSERT_TRUE(Eventually([&] { return api.CheckSignCertReq(signer.get(), &data, &length) == 1; }))
        << answered << " answered";
    std::string cert = TestCertificate(100 + answered);
    api.SignedCertReq(signer.get(), cert.data(), static_cast<std::int32_t>(cert.size()));
  }
  for (auto& r : requesters) EXPECT_EQ(r.Wait(60000), 0);
  std::set<std::string> answers;
  for (int i = 0; i < kRequests; ++i)
    answers.insert(ReadFile(env.Root() + "answer" + std::to_string(i)));
  EXPECT_EQ(answers.size(), static_cast<std::size_t>(kRequests));  // each got its own, none nothing
  EXPECT_EQ(answers.count(""), 0u);
}

}  // namespace
}  // namespace vellmark::test
