// The pipe in one process: calls, exceptions by class name, the busy
// rule, and a stop that ends waiting calls and joins every thread.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "platform/call_context.h"
#include "platform/frame_io.h"
#include "platform/pipe_channel.h"
#include "platform/pipe_server.h"
#include "platform/remote_exception.h"

namespace vellmark::platform {
namespace {

// Runs a PipeServer and its clients in one process and checks how calls end: with an answer, an
// exception response, a busy refusal or a closed connection. The handler echoes "Data", throws for
// "Fail", and for "Wait" loops until its call is abandoned. Its atomic counters tell the tests how
// far a call has got, so they can stop the server or hang up at a known point. Each test owns the
// server it starts, which is gone before the fixture whose members the handler uses. ClosingServer
// replaces the real server where the moment of closing has to be exact.
class PipeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vellmark-pipe-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Path() const { return dir_ + "/pipe"; }

  std::unique_ptr<PipeServer> Serve(PipeServerSettings settings = {}) {
    auto server = std::make_unique<PipeServer>(
        Path(),
        [this](const Message& q) {
          // The throw becomes an Exception response carrying the class name and text; the
          // connection stays usable.
          if (q.Operation() == "Fail") throw EROException("failed on purpose");
          if (q.Operation() == "Wait") {
            // Raised before the loop and abandoned_ after it, so a test can tell a call that is
            // still waiting from one that has noticed its end.
            ++waiting_;
            while (!CallAbandoned()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ++abandoned_;
            throw EROException("abandoned");
          }
          // Only echoes count here, so zero proves that no echo request reached this point.
          ++served_;
          Message r(MessageKind::Response, q.Library(), q.Service(), q.Operation() + "Response");
          r.WriteBinary("Echo", q.ReadBinary("Data"));
          return r;
        },
        settings, [](const std::string&) {});
    server->Start();
    return server;
  }
  static Message Echo(const std::string& data) {
    Message m(MessageKind::Request, "L", "S", "Echo");
    m.WriteBinary("Data", data);
    return m;
  }

  std::string dir_;
  std::atomic<int> waiting_{0}, abandoned_{0}, served_{0};
};

// A server that greets one client and then closes the connection once the
// request has arrived, having read all of it or none.
class ClosingServer {
 public:
  // Binding and listening finish before the thread starts, so a client may connect as soon as the
  // constructor returns, even if accept has not run yet.
  ClosingServer(const std::string& path, bool read_request) {
    listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path.c_str());
    EXPECT_EQ(::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::listen(listen_fd_, 1), 0);
    thread_ = std::thread([this, read_request] {
      int fd = ::accept(listen_fd_, nullptr, nullptr);
      char greeting = 'R';
      WriteExact(fd, &greeting, 1);
      std::string request;
      std::uint32_t declared = 0;
      if (read_request) {
        // Takes the whole frame, up to 1048576 bytes, so the client's request has been consumed
        // when the connection closes.
        ReadFrame(fd, 1u << 20, request, declared);
      } else {
        // Waits for the request to arrive but leaves it unread. On Linux, closing a Unix socket
        // with unread data gives the peer ECONNRESET, where a close after reading gives a plain
        // end of stream.
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, -1);
      }
      ::close(fd);
    });
  }
  ~ClosingServer() {
    // Joined before the listener closes, since the thread may still be in accept. It therefore
    // waits for a client that connects and sends something.
    thread_.join();
    ::close(listen_fd_);
  }

 private:
  int listen_fd_ = -1;
  std::thread thread_;
};

TEST_F(PipeTest, CallsAndExceptionResponses) {
  auto server = Serve();
  PipeChannel channel(Path());
  EXPECT_THROW(channel.Call(Echo("x")), EChannelError);  // not open
  channel.Open();
  EXPECT_EQ(channel.Call(Echo(std::string(100000, 'q'))).ReadBinary("Echo"),
            std::string(100000, 'q'));
  Message failed = channel.Call(Message(MessageKind::Request, "L", "S", "Fail"));
  EXPECT_EQ(failed.Kind(), MessageKind::Exception);
  EXPECT_EQ(failed.ExceptionClass(), "EROException");
  EXPECT_EQ(failed.ExceptionText(), "failed on purpose");
  // An exception response must not cost the connection: the same channel carries the next call.
  EXPECT_EQ(channel.Call(Echo("after")).ReadBinary("Echo"), "after");
}

TEST_F(PipeTest, NoServerRaisesOnOpen) {
  PipeChannel channel(Path());
  EXPECT_THROW(channel.Open(), EChannelError);
  EXPECT_FALSE(channel.Active());
}

TEST_F(PipeTest, BusyClientsWaitForASlot) {
  PipeServerSettings settings;
  settings.max_connections = 1;
  auto server = Serve(settings);
  PipeChannel first(Path());
  first.Open();
  PipeChannel impatient(Path());
  // first keeps the only slot throughout these 200 ms, so this Open has to time out.
  impatient.SetBusyTimeoutMs(200);
  EXPECT_THROW(impatient.Open(), EPipeBusy);
  PipeChannel patient(Path());
  std::thread closer([&] {
    // The delay gives patient.Open time to meet the full server before the slot frees.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    first.Close();
  });
  EXPECT_NO_THROW(patient.Open());  // admitted once the first slot frees
  closer.join();
  EXPECT_EQ(patient.Call(Echo("in")).ReadBinary("Echo"), "in");
}

TEST_F(PipeTest, StopEndsWaitingCallsAndIdleConnections) {
  auto server = Serve();
  PipeChannel idle(Path()), busy(Path());
  idle.Open();
  busy.Open();
  std::thread caller([&] {
    Message r = busy.Call(Message(MessageKind::Request, "L", "S", "Wait"));
    EXPECT_EQ(r.ExceptionText(), "abandoned");  // the answer still gets through
  });
  while (waiting_ == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The loop above has seen the handler enter its wait, so Stop meets a call in progress.
  server->Stop();
  // Checked without polling: Stop may return only after the handler has left its loop.
  EXPECT_EQ(abandoned_.load(), 1);
  caller.join();
  EXPECT_THROW(idle.Call(Echo("x")), EChannelError);
  // Stop also removes the socket file, so later clients find nothing to connect to.
  EXPECT_FALSE(std::filesystem::exists(Path()));
}

TEST_F(PipeTest, ClientThatHangsUpAbandonsItsCall) {
  auto server = Serve();
  {
    // A client that sends its request and leaves without the answer.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, Path().c_str());
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    char greeting = 0;
    // The greeting must be read first; it shows that the connection was admitted and can carry a
    // request.
    ASSERT_TRUE(ReadExact(fd, &greeting, 1));
    ASSERT_TRUE(WriteFrame(fd, EncodeMessage(Message(MessageKind::Request, "L", "S", "Wait"))));
    while (waiting_ == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ::close(fd);
  }
  while (abandoned_ == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The abandoned call must not harm the server: a new client is still served.
  PipeChannel next(Path());
  next.Open();
  EXPECT_EQ(next.Call(Echo("still here")).ReadBinary("Echo"), "still here");
}

// The client does not ask before every call whether the server closed the
// connection; the call finds out, and says whether the request may be sent
// again (the server never took it) or may have been carried out.
TEST_F(PipeTest, CallOnAClosedConnectionSaysWhetherTheServerTookTheRequest) {
  PipeServerSettings settings;
  // Short enough that the server closes the silent channel while the loop below watches for it.
  settings.idle_timeout_ms = 50;
  {
    auto server = Serve(settings);
    PipeChannel channel(Path());
    channel.Open();
    while (!channel.PeerClosed()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The request was never taken, so the caller may send it again; served_ staying at zero
    // confirms this.
    EXPECT_THROW(channel.Call(Echo("after idle")), ERequestNotDelivered);
    EXPECT_FALSE(channel.Active());
    EXPECT_EQ(served_.load(), 0);
  }
  for (bool read_request : {false, true}) {
    // ClosingServer leaves its socket file behind, and bind fails on an existing path. Removing a
    // file that is not there is no error.
    std::filesystem::remove(Path());
    ClosingServer server(Path(), read_request);
    PipeChannel channel(Path());
    channel.Open();
    try {
      channel.Call(Echo("lost"));
      ADD_FAILURE() << "a call on a closed connection returned";
    } catch (const ERequestNotDelivered&) {
      EXPECT_FALSE(read_request) << "the server read the request, and may have served it";
    } catch (const EChannelError&) {
      EXPECT_TRUE(read_request) << "the server never read the request";
    }
    // Whichever error was raised, the channel must count itself closed afterwards.
    EXPECT_FALSE(channel.Active());
  }
}

}  // namespace
}  // namespace vellmark::platform
