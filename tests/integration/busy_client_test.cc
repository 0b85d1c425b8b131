// The client side of a busy or restarted server, with real processes: a
// busy server reported as busy, a client created while busy that connects
// later, one client object shared by threads, a connection the server
// closed as idle, and a handle that does not follow its client to another
// server process.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "platform/text.h"
#include "tests/integration/harness.h"

namespace vellmark::test {
namespace {

using platform::Utf8ToUtf16;

// How long clients of this process wait for a slot, while it lives.
class BusyTimeout {
 public:
  explicit BusyTimeout(const char* ms) { ::setenv("VELLMARK_BUSY_TIMEOUT_MS", ms, 1); }
  ~BusyTimeout() { ::unsetenv("VELLMARK_BUSY_TIMEOUT_MS"); }
};

// The one socket this process holds: the connection of its one client
// object. -1 when there is none or more than one.
int OnlySocket() {
  std::vector<int> sockets;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    if (std::filesystem::read_symlink(entry.path(), error).string().rfind("socket:", 0) == 0) {
      sockets.push_back(std::stoi(entry.path().filename().string()));
    }
  }
  return sockets.size() == 1 ? sockets[0] : -1;
}

// True once the other end has closed the connection (nothing is read).
bool HungUp(int fd) {
  pollfd p{fd, POLLRDHUP, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLRDHUP | POLLHUP)) != 0;
}

class FullServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The one slot is held by a client that has made a call.
    ASSERT_TRUE(Eventually([&] {
      holder = std::make_unique<Client>(api);
      unsigned char seed[4];
      return api.GetSeed(holder->get(), seed, 4) == 1;
    }));
  }

  TestEnvironment env;
  ChildProcess server = StartServer(env, {"VELLMARK_MAX_CONNECTIONS=1"});
  ClientApi api{ClientLibrary()};
  std::unique_ptr<Client> holder;
};

TEST_F(FullServerTest, VellmarkctlReportsBusyWithItsOwnExitStatus) {
  WriteFile(env.Root() + "noise", "some noise");
  WriteFile(env.Root() + "c.der", CtlCertificate(1));
  const std::vector<std::vector<std::string>> commands = {
      {"seed"},
      {"accumulate", env.Root() + "noise"},
      {"add", "--store", "S", "--folder", env.MakeFolder("s"), env.Root() + "c.der"},
      {"query", "--store", "S", "--folder", env.Root() + "s/"},
  };
  for (auto args : commands) {
    args.insert(args.begin(), VELLMARKCTL_PATH);
    std::string log = env.Root() + "ctl.log";
    std::remove(log.c_str());
    ChildProcess ctl(args, log, {"VELLMARK_BUSY_TIMEOUT_MS=300"});
    int status = ctl.Wait(60000);
    ASSERT_TRUE(WIFEXITED(status)) << args[1];
    EXPECT_EQ(WEXITSTATUS(status), 3) << args[1] << ": " << ReadFile(log);
    EXPECT_NE(ReadFile(log).find("Named Pipe Server is Busy"), std::string::npos) << ReadFile(log);
  }
}

TEST_F(FullServerTest, ClientCreatedWhileBusyConnectsOnItsNextCall) {
  BusyTimeout quick("300");
  Client late(api);
  ASSERT_TRUE(late);
  unsigned char seed[4];
  EXPECT_EQ(api.GetSeed(late.get(), seed, 4), 0);  // still busy
  holder.reset();
  EXPECT_TRUE(Eventually([&] { return api.GetSeed(late.get(), seed, 4) == 1; }));
}

TEST(SharedClient, ThreadsSharingOneClientObjectTakeTurns) {
  TestEnvironment env;
  ChildProcess server = StartServer(env);
  ChildProcess driver({DriverProgram(), "shared-client", "8", "200"}, env.Root() + "driver.log");
  int status = driver.Wait(60000);
  ASSERT_TRUE(WIFEXITED(status)) << "the threads hung";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadFile(env.Root() + "driver.log"), "0\n");
}

TEST(IdleConnection, CallAfterTheServerClosedTheConnectionGoesThrough) {
  TestEnvironment env;
  // Long enough that a loaded machine does not stall a call past it.
  ChildProcess server = StartServer(env, {"VELLMARK_IDLE_TIMEOUT_MS=1000"});
  ClientApi api(ClientLibrary());
  Client client(api);
  ASSERT_TRUE(client);
  unsigned char seed[32];
  ASSERT_EQ(api.GetSeed(client.get(), seed, 32), 1);
  const int connection = OnlySocket();
  ASSERT_GE(connection, 0);
  ASSERT_TRUE(Eventually([&] { return HungUp(connection); }))
      << "the server kept the idle connection";
  // The first call after it finds the connection closed and is made again
  // on a new one: no failure reaches the caller.
  EXPECT_EQ(api.GetSeed(client.get(), seed, 32), 1);
}

TEST(RestartedServer, HandleDoesNotFollowItsClientToAnotherServerProcess) {
  TestEnvironment env;
  ChildProcess server = StartServer(env);
  ClientApi api(ClientLibrary());
  Client mine(api), theirs(api);
  ASSERT_EQ(api.LogIn(mine.get(), u"Mine", Utf8ToUtf16(env.MakeFolder("mine")).c_str()), 1);
  server.Kill();
  server = StartServer(env);
  ASSERT_EQ(api.LogIn(theirs.get(), u"Theirs", Utf8ToUtf16(env.MakeFolder("theirs")).c_str()), 1);
  // Handle 0 is now another store: the old client's calls must not reach it.
  std::string der = TestCertificate(9);
  api.AddCert(mine.get(), der.data(), static_cast<std::int32_t>(der.size()));
  EXPECT_EQ(api.FindCert(theirs.get(), der.data(), static_cast<std::int32_t>(der.size())), 0);
  // Calls that need no handle work again on the new server.
  unsigned char seed[32];
  EXPECT_EQ(api.GetSeed(mine.get(), seed, 32), 1);
}

}  // namespace
}  // namespace vellmark::test
