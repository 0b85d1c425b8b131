// The server started the way systemd starts it for vellmark.socket: the
// pipe's listening socket handed over as descriptor 3 with LISTEN_PID and
// LISTEN_FDS. It serves that socket and leaves it to systemd when it stops,
// refuses descriptors that are not the pipe, keeps one server per user,
// and a server started by hand while systemd holds the pipe leaves the
// serving to systemd's.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "tests/integration/harness.h"

namespace vellmark::test {
namespace {

// A socket the test holds as systemd holds a socket unit's.
class HeldSocket {
 public:
  explicit HeldSocket(const std::string& path, int type = SOCK_STREAM, bool listening = true) {
    fd_ = ::socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        (listening && ::listen(fd_, 16) != 0)) {
      ADD_FAILURE() << "cannot bind " << path << ": " << std::strerror(errno);
    }
  }
  HeldSocket(const HeldSocket&) = delete;
  HeldSocket& operator=(const HeldSocket&) = delete;
  ~HeldSocket() { ::close(fd_); }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

ino_t InodeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

std::string ServerLogOf(const TestEnvironment& env) {
  return ReadFile(env.ServerData() + "VellmarkSrv.log");
}

// Runs the server to its end; its exit code.
int ServerExitCode(const TestEnvironment& env, const ChildSetup& setup) {
  std::string output;
  ChildSetup in_root = setup;
  in_root.cwd = env.Root();
  return RunToEnd({ServerProgram()}, env.Root() + "server.log", output, in_root);
}

bool SeedComes(const ClientApi& api) {
  Client client(api);
  unsigned char seed[32];
  return client && api.GetSeed(client.get(), seed, sizeof seed) == 1;
}

TEST(SocketActivation, ServesTheHandedSocketAndLeavesItToSystemdWhenStopped) {
  TestEnvironment env;
  HeldSocket pipe(env.PipePath());
  const ino_t inode = InodeOf(env.PipePath());
  ClientApi api(ClientLibrary());
  for (int start = 1; start <= 2; ++start) {  // systemd starts it again on the next connection
    SCOPED_TRACE("start " + std::to_string(start));
    ChildSetup setup;
    setup.listen_fd = pipe.fd();
    ChildProcess server = StartServer(env, setup);
    EXPECT_TRUE(SeedComes(api));
    int status = server.Terminate();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(InodeOf(env.PipePath()), inode) << "the socket file is systemd's to keep";
  }
  std::string log = ServerLogOf(env);
  EXPECT_NE(log.find("(handed over by systemd)"), std::string::npos) << log;
  EXPECT_NE(log.find("stopped"), std::string::npos) << log;
}

TEST(SocketActivation, DescriptorsThatAreNotThePipeAreRefusedWithTheReason) {
  TestEnvironment env;
  std::string other = env.Runtime() + "other.sock";
  struct Case {
    const char* what;
    std::string path;
    int type;
    bool listening;
    std::vector<std::string> env;
    const char* reason;
  };
  const Case cases[] = {
      {"bound elsewhere", other, SOCK_STREAM, true, {}, "is bound to \""},
      {"a datagram socket", env.PipePath(), SOCK_DGRAM, false, {}, "is not a stream socket"},
      {"not listening", env.PipePath(), SOCK_STREAM, false, {}, "is not listening"},
      {"two descriptors",
       env.PipePath(),
       SOCK_STREAM,
       true,
       {"LISTEN_FDS=2"},
       "handed over 2 descriptors"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ::unlink(c.path.c_str());
    HeldSocket handed(c.path, c.type, c.listening);
    ChildSetup setup;
    setup.listen_fd = handed.fd();
    setup.env = c.env;
    EXPECT_EQ(ServerExitCode(env, setup), 1);
    std::string log = ServerLogOf(env);
    EXPECT_NE(log.find(c.reason), std::string::npos) << log;
    EXPECT_NE(log.find("VellmarkSrvNamedPipe"), std::string::npos) << log;
    ::unlink(c.path.c_str());
  }
}

TEST(SocketActivation, VariablesMeantForAnotherProcessAreLeftAlone) {
  TestEnvironment env;
  HeldSocket elsewhere(env.Runtime() + "other.sock");
  ChildSetup setup;
  setup.listen_fd = elsewhere.fd();
  setup.env = {"LISTEN_PID=1"};
  ChildProcess server = StartServer(env, setup);  // binds the pipe itself
  ClientApi api(ClientLibrary());
  EXPECT_TRUE(SeedComes(api));
  EXPECT_EQ(WEXITSTATUS(server.Terminate()), 0);
  EXPECT_FALSE(Exists(env.PipePath())) << "a socket the server bound goes with it";
}

TEST(SocketActivation, OneServerPerUserAlsoWhenHandedThePipe) {
  TestEnvironment env;
  ChildProcess first = StartServer(env);
  // Someone took the name from under the first server and handed a socket
  // of that name over: the second server waits for the first one's
  // instance lock (it may be stopping), then gives up and says why.
  ASSERT_EQ(::unlink(env.PipePath().c_str()), 0);
  HeldSocket handed(env.PipePath());
  ChildSetup setup;
  setup.listen_fd = handed.fd();
  EXPECT_EQ(ServerExitCode(env, setup), 1);
  std::string log = ServerLogOf(env);
  EXPECT_NE(log.find("is held by another server; the socket systemd handed over is left"),
            std::string::npos)
      << log;
  ASSERT_EQ(::kill(first.Pid(), 0), 0) << "the first server still runs";
  EXPECT_EQ(WEXITSTATUS(first.Terminate()), 0);
}

TEST(SocketActivation, ServerStartedWhileSystemdHoldsThePipeLeavesItToSystemd) {
  TestEnvironment env;
  HeldSocket pipe(env.PipePath());
  const ino_t inode = InodeOf(env.PipePath());
  EXPECT_EQ(ServerExitCode(env, {}), 0);
  EXPECT_EQ(InodeOf(env.PipePath()), inode) << "the held socket was replaced";
  std::string log = ServerLogOf(env);
  EXPECT_NE(log.find("is already listened on by another process"), std::string::npos) << log;
  // Its look at the pipe is the connection on which systemd starts the
  // server: handed the socket, that one serves.
  ChildSetup setup;
  setup.listen_fd = pipe.fd();
  ChildProcess server = StartServer(env, setup);
  ClientApi api(ClientLibrary());
  EXPECT_TRUE(SeedComes(api));
  EXPECT_EQ(WEXITSTATUS(server.Terminate()), 0);
}

}  // namespace
}  // namespace vellmark::test
