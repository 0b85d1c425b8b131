// The server's files, paths and signals as a process: the seed file, store
// paths holding a NUL, something else at the socket path, a reader of its
// stderr that goes away, and start-up failures a user can find.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "common/vellmark_paths.h"
#include "contract/exceptions.h"
#include "contract/proxies.h"
#include "platform/registry.h"
#include "platform/remote_exception.h"
#include "platform/text.h"
#include "tests/integration/harness.h"

namespace vellmark::test {
namespace {

using platform::Utf8ToUtf16;

// Starts the server and waits for it to give up; its exit status.
int FailedStart(const TestEnvironment& env, const std::vector<std::string>& extra_env = {}) {
  // The child's own output goes to server.log, while StartupLog reads the log the server keeps in
  // its data folder.
  ChildProcess server({ServerProgram()}, env.Root() + "server.log", extra_env, env.Root());
  // The result is a raw wait status, or -1 if the server is still running after a minute.
  // WIFEXITED is false for -1, so the callers' first assertion catches that case, and the
  // destructor then stops the server.
  return server.Wait(60000);
}

std::string StartupLog(const TestEnvironment& env) {
  return ReadFile(env.ServerData() + "VellmarkSrv.log");
}

TEST(ServerFiles, SeedFileIsNeverWrittenThroughALinkAndIsKeptPrivate) {
  TestEnvironment env;
  // The server has not run yet, so the folder must be made here before a link can be placed in it.
  std::filesystem::create_directories(env.ServerData());
  const std::string victim = env.Root() + "victim", seed = env.ServerData() + "Yarrow.rnd";
  WriteFile(victim, std::string(64, 'v'));
  std::filesystem::create_symlink(victim, seed);
  int status = FailedStart(env);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  // The old contents must be intact: an open that followed the link and truncated or wrote would
  // have changed the 64 bytes.
  EXPECT_EQ(ReadFile(victim), std::string(64, 'v'));
  EXPECT_NE(StartupLog(env).find("cannot start"), std::string::npos) << StartupLog(env);
  EXPECT_NE(StartupLog(env).find("symbolic link"), std::string::npos) << StartupLog(env);
  // A seed file others could read is made private.
  std::filesystem::remove(seed);
  // Mode 0644 lets group and others read the file. The server has to accept the existing 32 bytes
  // and tighten the mode to 0600 while starting.
  WriteFile(seed, std::string(32, 's'), 0644);
  ChildProcess server = StartServer(env);
  struct stat st {};
  ASSERT_EQ(::stat(seed.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(ServerFiles, SecondServerSharingTheStateFolderSaysTheSeedFileIsInUse) {
  TestEnvironment env;
  ChildProcess first = StartServer(env);
  // A runtime folder of its own gives the second server another socket path. The state folder is
  // still shared, so the seed file is what the two collide over, not the socket.
  std::string other_runtime = env.Root() + "run2/";
  ::mkdir(other_runtime.c_str(), 0700);
  int status = FailedStart(env, {"XDG_RUNTIME_DIR=" + other_runtime});
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_NE(StartupLog(env).find("is in use by another server"), std::string::npos)
      << StartupLog(env);
}

TEST(ServerFiles, OtherFileAtTheSocketPathIsKeptAndNamed) {
  TestEnvironment env;
  WriteFile(env.PipePath(), "not a socket");
  int status = FailedStart(env);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  // The server may neither unlink nor replace a file it did not make, even though that file blocks
  // its start.
  EXPECT_EQ(ReadFile(env.PipePath()), "not a socket");
  EXPECT_NE(StartupLog(env).find(env.PipePath()), std::string::npos) << StartupLog(env);
}

TEST(ServerFiles, StorePathsWithANulOrNoTextChangeNoFile) {
  TestEnvironment env;
  ChildProcess server = StartServer(env);
  std::string folder = env.MakeFolder("home");
  WriteFile(folder + "my-cert.der", "the user's own file");
  // Talks to the server through the proxy because the library's LogIn takes zero-terminated text,
  // which cannot carry a NUL in the middle of a path.
  platform::PipeChannel channel(env.PipePath());
  channel.Open();
  TVellmarkSrvc_Proxy service(channel);
  // The explicit length 12 keeps the NUL: "my-cert.der" has 11 characters. Code that passed this
  // text on as a C string would stop at the NUL and name the user's file itself.
  std::u16string poisoned = Utf8ToUtf16(folder) + std::u16string(u"my-cert.der\0", 12);
  EXPECT_THROW(service.SetStore(u"S", poisoned), platform::ERORemoteException);
  // Handle 0 must not exist, which shows that the refused SetStore left no store open.
  EXPECT_THROW(service.CloseStore(0), EStoreNotFound);
  EXPECT_EQ(ReadFile(folder + "my-cert.der"), "the user's own file");
  // A null text is a failure, not an empty folder.
  ClientApi api(ClientLibrary());
  Client client(api);
  EXPECT_EQ(api.LogIn(client.get(), nullptr, nullptr), 0);
  EXPECT_EQ(api.LogIn(client.get(), u"S", nullptr), 0);
  EXPECT_FALSE(Exists(env.ServerData() + "VellmarkLock"));
  std::int32_t length = 100;
  char buffer[100];
  // The request holds a zero byte, so its length 2 is passed explicitly. The null store name must
  // bring length down from 100 to 0.
  api.SignCertReq(client.get(), nullptr, "\x30\x00", 2, buffer, &length);
  EXPECT_EQ(length, 0);
}

TEST(ServerSignals, ReaderOfStderrThatGoesAwayDoesNotEndTheServer) {
  TestEnvironment env;
  int pipe_fds[2];
  // Close-on-exec keeps the read end out of the server. If the server inherited it, the pipe would
  // still have a reader and its writes would not fail. The copy that dup2 makes as descriptor 2
  // does not carry the flag, so stderr itself survives the exec.
  ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
  ChildSetup setup;
  setup.stderr_fd = pipe_fds[1];
  ChildProcess server = StartServer(env, setup);
  ::close(pipe_fds[1]);
  ::close(pipe_fds[0]);  // nobody reads the server's stderr any more
  // Something the server logs: a store whose file does not load.
  std::string bad = env.MakeFolder("bad");
  WriteFile(bad + "User.scl", "not a store file");
  platform::PipeChannel channel(env.PipePath());
  channel.Open();
  TVellmarkSrvc_Proxy service(channel);
  for (int i = 0; i < 3; ++i)
    EXPECT_THROW(service.SetStore(u"Bad", Utf8ToUtf16(bad)), EStoreNotFound);
  channel.Close();
  // A fresh connection shows that the server still accepts clients after logging to the broken
  // pipe.
  EXPECT_TRUE(WaitForServer(env.PipePath(), 60000));
  int status = server.Terminate();
  // Writing to a pipe without readers raises SIGPIPE, which ends a process by default. A normal
  // exit here shows that the signal did not do so.
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(ServerStartup, ClientThatStartsAFailingServerSaysWhereItsReasonIs) {
  TestEnvironment env;
  WriteFile(env.PipePath(), "in the way");  // the server started for the client cannot listen
  // No server is running, so the tool has to start one, and this registry value gives the program
  // to start.
  platform::Registry(env.RegistryFile())
      .WriteValue(TCvVellmarkPaths::kAppKey, u"VellmarkSrv", Utf8ToUtf16(ServerProgram()),
                  platform::Registry::Overwrite::Yes);
  std::string log = env.Root() + "ctl.log";
  ChildProcess ctl({VELLMARKCTL_PATH, "seed"}, log);
  int status = ctl.Wait(60000);
  ASSERT_TRUE(WIFEXITED(status));
  // Code 2 is the tool's own failure; the failing server exits with 1 in the tests above.
  EXPECT_EQ(WEXITSTATUS(status), 2);
  // The reason is found in two steps: the tool's output names the server's log, and that log names
  // the blocked socket path.
  EXPECT_NE(ReadFile(log).find(env.ServerData() + "VellmarkSrv.log"), std::string::npos)
      << ReadFile(log);
  EXPECT_NE(StartupLog(env).find(env.PipePath()), std::string::npos) << StartupLog(env);
}

}  // namespace
}  // namespace vellmark::test
