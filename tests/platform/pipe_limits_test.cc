// The pipe server's limits in one process: a busy answer instead of a
// hang, slots taken back from idle and half-sent connections (not from
// ones that hold something), parked calls outside the slots, holds
// released when their connection ends, and the socket path.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/call_context.h"
#include "platform/frame_io.h"
#include "platform/pipe_channel.h"
#include "platform/pipe_server.h"
#include "platform/process.h"
#include "platform/remote_exception.h"

namespace vellmark::platform {
namespace {

// Drives a PipeServer with very small limits and watches which clients get a slot, a busy answer
// or a hang-up. Raw sockets show the server's first byte, 'R' for admitted or 'B' for busy, while
// PipeChannel shows the same outcomes as a client meets them. The fixture's handler can park a
// call or attach a hold to its connection, and reports progress through atomics that the tests
// poll. This long deadline bounds that polling, so a slow machine does not fail a test but a hang
// still does.
constexpr int kDeadlineMs = 60000;

// Looks at the condition before the clock, so it is tried at least once and a success at the last
// look still counts.
template <class F>
bool Eventually(F&& condition) {
  std::uint64_t deadline = TickCount() + kDeadlineMs;
  while (!condition()) {
    if (TickCount() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// A socket connected to path without the channel's rules; -1 when the
// backlog is full.
int RawConnect(const std::string& path) {
  // Non-blocking, so that connect fails at once on a full backlog instead of waiting for an
  // accept.
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, path.c_str());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The first byte the server sends, or 0 when none comes in time.
char FirstByte(int fd, int wait_ms = kDeadlineMs) {
  pollfd p{fd, POLLIN, 0};
  char c = 0;
  if (::poll(&p, 1, wait_ms) == 1 && ::recv(fd, &c, 1, 0) == 1) return c;
  return 0;
}

// A recv of 0 means the peer closed. An open but silent connection gives -1 and is tried again;
// unread bytes are consumed one per try.
bool HungUp(int fd) {
  return Eventually([&] {
    char c;
    return ::recv(fd, &c, 1, MSG_DONTWAIT) == 0;
  });
}

class PipeLimitsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vellmark-limits-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // Set before the server goes, so that a handler still in its Park loop can return. The handler
    // uses this fixture's members, so the server must not outlive them.
    release_ = true;
    server_.reset();
    std::filesystem::remove_all(dir_);
  }
  std::string Path() const { return dir_ + "/pipe"; }

  void Serve(PipeServerSettings settings) {
    server_ = std::make_unique<PipeServer>(
        Path(), [this](const Message& q) { return Handle(q); }, settings,
        [](const std::string&) {});
    server_->Start();
  }
  Message Handle(const Message& q) {
    if (q.Operation() == "Park") {
      ParkedCall parked;
      // Counted after ParkedCall is constructed, so a test that sees parked_ == 1 knows the call
      // is already parked.
      ++parked_;
      while (!release_ && !CallAbandoned())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } else if (q.Operation() == "Hold") {
      // The first callback reports whether something is held; the second drops it and counts the
      // release, which lets a test tell one release from none.
      CurrentConnection()->Attach(this, {[this] { return held_.load(); },
                                         [this] {
                                           held_ = false;
                                           ++released_;
                                         }});
      held_ = true;
    }
    return Message(MessageKind::Response, q.Library(), q.Service(), q.Operation() + "Response");
  }
  static Message Request(const char* operation) {
    return Message(MessageKind::Request, "L", "S", operation);
  }

  std::string dir_;
  std::unique_ptr<PipeServer> server_;
  std::atomic<bool> release_{false}, held_{false};
  std::atomic<int> parked_{0}, released_{0};
};

TEST_F(PipeLimitsTest, FullLineAnswersBusyAndTheChannelGivesUpInTime) {
  PipeServerSettings settings;
  // With one slot and one place in line, first takes the slot, in_line the wait, and a third
  // client must be refused.
  settings.max_connections = 1;
  settings.max_waiting = 1;
  Serve(settings);
  PipeChannel first(Path());
  first.Open();
  int in_line = RawConnect(Path());
  // Repeated because a probe may get no answer within its second; such a probe is closed before
  // the next one tries.
  ASSERT_TRUE(Eventually([&] {
    int probe = RawConnect(Path());
    char answer = FirstByte(probe, 1000);
    ::close(probe);
    return answer == 'B';  // the line holds one, the next is told
  }));
  PipeChannel late(Path());
  late.SetBusyTimeoutMs(300);
  EXPECT_THROW(late.Open(), EPipeBusy);
  ::close(in_line);
}

TEST_F(PipeLimitsTest, ConnectToAFullBacklogRaisesBusyInsteadOfWaiting) {
  // A listener that never accepts: its backlog fills, and a blocking
  // connect would wait for ever.
  int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, Path().c_str());
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // Linux lets a connection queue even with a backlog of 0, so the loop below fills the queue
  // until a connect fails.
  ASSERT_EQ(::listen(listener, 0), 0);
  std::vector<int> queued;
  // The size is tested first, so at 1000 no further socket is opened that would be left out of
  // queued.
  for (int fd; queued.size() < 1000 && (fd = RawConnect(Path())) >= 0;) queued.push_back(fd);
  ASSERT_LT(queued.size(), 1000u);
  // Shared with a detached thread, which cannot be joined if its connect hangs. Both sides own the
  // counter, and the path is copied, so the thread can outlive the test body.
  auto outcome = std::make_shared<std::atomic<int>>(0);  // 1 busy, 2 anything else
  std::thread([outcome, path = Path()] {
    PipeChannel channel(path);
    channel.SetBusyTimeoutMs(500);
    try {
      channel.Open();
      *outcome = 2;
    } catch (const EPipeBusy&) {
      *outcome = 1;
    } catch (...) {
      *outcome = 2;
    }
  }).detach();
  EXPECT_TRUE(Eventually([&] { return *outcome != 0; })) << "connect still waits";
  EXPECT_EQ(outcome->load(), 1);
  for (int fd : queued) ::close(fd);
  ::close(listener);
}

TEST_F(PipeLimitsTest, IdleAndHalfSentConnectionsGiveUpTheirSlots) {
  struct Case {
    const char* what;
    std::string sent;
  };
  // Taken low byte first, the header 40 00 00 00 declares 64 bytes, of which only 12 follow. The
  // last case declares 67108863 and sends none.
  const Case cases[] = {
      {"idle", ""},
      {"half a frame", std::string("\x40\x00\x00\x00", 4) + "twelve bytes"},
      {"a header only", std::string("\xff\xff\xff\x03", 4)},
  };
  for (const Case& c : cases) {
    PipeServerSettings settings;
    settings.max_connections = 1;
    settings.first_request_ms = 100;
    settings.frame_timeout_ms = 300;
    Serve(settings);
    int holder = RawConnect(Path());
    // Waiting for 'R' proves that holder has the only slot before it goes quiet.
    ASSERT_EQ(FirstByte(holder), 'R') << c.what;
    ASSERT_TRUE(WriteExact(holder, c.sent.data(), c.sent.size())) << c.what;
    PipeChannel next(Path());
    // Far longer than the 100 ms and 300 ms limits above, so Open can succeed only by getting
    // holder's slot, not by outlasting a short wait.
    next.SetBusyTimeoutMs(kDeadlineMs);
    ASSERT_NO_THROW(next.Open()) << c.what;
    EXPECT_TRUE(HungUp(holder)) << c.what;
    // Alone, a connection may stay idle as long as it likes.
    EXPECT_NO_THROW(next.Call(Request("Echo"))) << c.what;
    EXPECT_FALSE(next.PeerClosed()) << c.what;
    ::close(holder);
    // The next case listens on the same path, so this server has to go first.
    server_.reset();
  }
}

TEST_F(PipeLimitsTest, ConnectionHoldingStateKeepsItsSlotAndReleasesItWhenItEnds) {
  PipeServerSettings settings;
  settings.max_connections = 1;
  settings.idle_timeout_ms = 50;
  Serve(settings);
  auto holder = std::make_unique<PipeChannel>(Path());
  holder->Open();
  holder->Call(Request("Hold"));
  PipeChannel other(Path());
  // Ten times the idle limit of 50 ms: a holder without state would have lost its slot to this
  // waiting client.
  other.SetBusyTimeoutMs(500);
  EXPECT_THROW(other.Open(), EPipeBusy);
  EXPECT_FALSE(holder->PeerClosed());
  EXPECT_EQ(released_.load(), 0);
  holder.reset();  // the client goes: what it held is released
  EXPECT_TRUE(Eventually([&] { return released_ == 1; }));
  other.SetBusyTimeoutMs(kDeadlineMs);
  EXPECT_NO_THROW(other.Open());
}

TEST_F(PipeLimitsTest, ParkedCallLeavesItsSlotToTheNextClient) {
  PipeServerSettings settings;
  settings.max_connections = 1;
  Serve(settings);
  PipeChannel waiter(Path());
  waiter.Open();
  // Call blocks until the handler answers, so it needs its own thread.
  std::thread call([&] { waiter.Call(Request("Park")); });
  ASSERT_TRUE(Eventually([&] { return parked_ == 1; }));
  PipeChannel next(Path());
  next.SetBusyTimeoutMs(kDeadlineMs);
  // There is one slot, so this succeeds only if the parked call has given its slot up.
  ASSERT_NO_THROW(next.Open());
  EXPECT_NO_THROW(next.Call(Request("Echo")));
  // Must come before the join, because the handler loops until this is set.
  release_ = true;
  call.join();
  EXPECT_NO_THROW(waiter.Call(Request("Echo")));  // it has its slot back
}

TEST_F(PipeLimitsTest, OutOfDescriptorsNewClientsAreToldBusy) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  // A separate process, so that using up the descriptors does not starve the test itself. The
  // server is started after the fork, since threads are not carried into a child.
  pid_t child = ::fork();
  if (child == 0) {
    // The server, with every descriptor it could open used up afterwards.
    PipeServerSettings settings;
    settings.max_connections = 2;
    PipeServer server(Path(), [](const Message& q) { return q; }, settings, {});
    server.Start();
    // Runs after Start, which needs descriptors of its own, and ends when open fails. The pipe to
    // the parent is already open, so the ready byte can still be written.
    while (::open("/dev/null", O_RDONLY) >= 0) {
    }
    char c = 1;
    if (::write(ready[1], &c, 1) != 1) _exit(2);
    ::pause();
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  // The server has two free slots, so the first 'B' already comes from the lack of descriptors and
  // not from the connection limit.
  for (int i = 0; i < 3; ++i) {
    int fd = RawConnect(Path());
    EXPECT_EQ(FirstByte(fd), 'B') << "client " << i;
    ::close(fd);
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
}

TEST_F(PipeLimitsTest, SocketPathHoldingAnotherFileIsLeftAloneAndNamed) {
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // server starts.
  std::ofstream(Path()) << "somebody's file";
  PipeServer server(Path(), [](const Message& q) { return q; }, {}, {});
  try {
    server.Start();
    // FAIL records the failure and returns from the test; it throws nothing, so the catch below
    // does not see it.
    FAIL() << "listened over a regular file";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find(Path()), std::string::npos) << e.what();
  }
  std::ifstream in(Path());
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, "somebody's file");
}

}  // namespace
}  // namespace vellmark::platform
