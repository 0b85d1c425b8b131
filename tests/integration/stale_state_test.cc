// State that must not outlive its owner, with real processes: logins of
// clients and servers that went away, a request sent before its CA store
// was opened, folders the server cannot use, and a manager started once.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <sstream>

#include "common/vellmark_paths.h"
#include "contract/proxies.h"
#include "platform/registry.h"
#include "platform/remote_exception.h"
#include "platform/text.h"
#include "tests/integration/harness.h"

namespace vellmark::test {
namespace {

using platform::Utf8ToUtf16;

// Kills or stops clients, servers and command runs at chosen moments and checks what is left on
// disk and in the server afterwards. A lock file in a store's folder is the visible sign of a
// login, so several tests poll for it to appear before they act and to disappear afterwards. The
// fixture keeps one running server, which a test may kill and replace, and Ctl runs the
// command-line program against it to its end. The manager test counts words in a launcher's log to
// tell how many managers ran.
int Count(const std::string& text, const std::string& word) {
  int n = 0;
  for (auto pos = text.find(word); pos != std::string::npos; pos = text.find(word, pos + 1)) ++n;
  return n;
}

class StaleStateTest : public ::testing::Test {
 protected:
  // Runs vellmarkctl in the test's root; its exit status, output in out_.
  int Ctl(std::vector<std::string> args) {
    // The program's path goes in front of the arguments. The run has the root as its working
    // directory, so a bare name such as c.der means the file there, and out_ receives its output
    // for the text checks and failure messages.
    args.insert(args.begin(), VELLMARKCTL_PATH);
    return RunToEnd(args, env.Root() + "ctl.log", out_, ChildSetup{{}, env.Root()});
  }
  // The folder must end in a slash, as the paths from MakeFolder do.
  std::string Lock(const std::string& folder) { return folder + "VellmarkLock"; }

  TestEnvironment env;
  ChildProcess server = StartServer(env);
  std::string out_;
};

TEST_F(StaleStateTest, RequestSentBeforeTheCAStoreIsOpenedReachesItsSigner) {
  // The order the README gives: the requester first, then the signer.
  WriteFile(env.Root() + "req.der", ReadFile(CtlFixture("req.der")));
  WriteFile(env.Root() + "signed.der", CtlCertificate(2));
  ChildProcess requester({VELLMARKCTL_PATH, "request", "--ca", "CA", "--out",
                          env.Root() + "answer.der", env.Root() + "req.der"},
                         env.Root() + "requester.log");
  ASSERT_TRUE(WaitForQueuedRequest(env.PipePath(), 0));  // at the store without a folder
  // CA is known by name alone when the request arrives. The sign command brings the folder with
  // its login, and it must find the request that is already waiting under that name.
  std::string folder = env.MakeFolder("ca");
  EXPECT_EQ(Ctl({"sign", "--store", "CA", "--folder", folder, "--wait", "60", "--request-out",
                 env.Root() + "seen.der", env.Root() + "signed.der"}),
            0)
      << out_;
  EXPECT_EQ(requester.Wait(60000), 0);
  // seen.der is what the signer was given and answer.der what the requester got back. Both must
  // match their sources byte for byte.
  EXPECT_EQ(ReadFile(env.Root() + "seen.der"), ReadFile(CtlFixture("req.der")));
  EXPECT_EQ(ReadFile(env.Root() + "answer.der"), CtlCertificate(2));
}

TEST_F(StaleStateTest, SignStoppedBySignalLogsOut) {
  std::string folder = env.MakeFolder("s");
  WriteFile(env.Root() + "signed.der", CtlCertificate(3));
  // No request is sent, so the command would wait up to 120 seconds, and the lock file shows that
  // it has logged in. The rounds share one folder, so each login depends on the former one being
  // gone.
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    ChildProcess sign({VELLMARKCTL_PATH, "sign", "--store", "S", "--folder", folder, "--wait",
                       "120", env.Root() + "signed.der"},
                      env.Root() + "sign.log");
    ASSERT_TRUE(Eventually([&] { return Exists(Lock(folder)); })) << sig;
    sign.Signal(sig);
    int status = sign.Wait(60000);
    // The process must die of the signal itself, so that its parent sees this and not an ordinary
    // exit code.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << sig << ": " << status;
    EXPECT_TRUE(Eventually([&] { return !Exists(Lock(folder)); })) << sig;
  }
}

TEST_F(StaleStateTest, LoginOfAKilledClientEndsWithItsConnection) {
  std::string folder = env.MakeFolder("k");
  ChildProcess holder({DriverProgram(), "login-and-wait", "K", folder}, env.Root() + "holder.log");
  // The driver's line says that the login is done. Without this wait the add command below could
  // get the store first.
  ASSERT_TRUE(Eventually([&] { return ReadFile(env.Root() + "holder.log") == "logged-in\n"; }));
  ASSERT_TRUE(Exists(Lock(folder)));
  // Someone else is refused, and told who holds the store.
  WriteFile(env.Root() + "c.der", CtlCertificate(1));
  EXPECT_EQ(Ctl({"add", "--store", "K", "--folder", folder, env.Root() + "c.der"}), 1);
  EXPECT_NE(out_.find(Lock(folder)), std::string::npos) << out_;
  EXPECT_NE(out_.find("process " + std::to_string(holder.Pid())), std::string::npos) << out_;
  // A killed process has no chance to log out, so the lock goes because the server notices the
  // closed connection.
  holder.Kill();
  EXPECT_TRUE(Eventually([&] { return !Exists(Lock(folder)); }));
  EXPECT_EQ(Ctl({"add", "--store", "K", "--folder", folder, env.Root() + "c.der"}), 0) << out_;
}

TEST_F(StaleStateTest, LocksOfAKilledServerAreClearedByTheNext) {
  // Two stores are needed, since the next server knows one folder from the registry and learns of
  // the other when a client names it.
  std::string registered = env.MakeFolder("reg"), other = env.MakeFolder("other");
  platform::Registry(env.RegistryFile())
      .WriteValue(TCvVellmarkPaths::kStoresKey, Utf8ToUtf16(registered), u"Reg",
                  platform::Registry::Overwrite::Yes);
  // The fixture's server started before the registry entry was written, so it is replaced by one
  // that reads the entry.
  server.Kill();
  server = StartServer(env);  // reads the registered store
  ChildProcess a({DriverProgram(), "login-and-wait", "Reg", registered}, env.Root() + "a.log");
  ChildProcess b({DriverProgram(), "login-and-wait", "Other", other}, env.Root() + "b.log");
  ASSERT_TRUE(Eventually([&] { return Exists(Lock(registered)) && Exists(Lock(other)); }));
  // The server is killed before its clients. In the other order it could see their connections
  // close and remove the locks itself.
  server.Kill();  // both logins are left behind
  a.Kill();
  b.Kill();
  ASSERT_TRUE(Exists(Lock(registered)) && Exists(Lock(other)));
  server = StartServer(env);
  EXPECT_FALSE(Exists(Lock(registered)));  // cleared at start-up
  EXPECT_NE(ReadFile(env.Root() + "server.log").find("removed the lock file " + Lock(registered)),
            std::string::npos);
  WriteFile(env.Root() + "c.der", CtlCertificate(2));
  // Other is not in the registry, so its leftover lock is dealt with when this command logs in,
  // and the command succeeds.
  EXPECT_EQ(Ctl({"add", "--store", "Other", "--folder", other, env.Root() + "c.der"}), 0) << out_;
  // A lock nobody's server made stays, and the refusal says what to do.
  WriteFile(Lock(other), "");
  // The empty lock file holds nothing that ties it to a server that is gone, so it is kept and the
  // login is refused.
  EXPECT_EQ(Ctl({"add", "--store", "Other", "--folder", other, env.Root() + "c.der"}), 1);
  EXPECT_NE(out_.find("delete that file"), std::string::npos) << out_;
}

TEST_F(StaleStateTest, FoldersTheServerCannotUseAreRefusedAndUseNoHandle) {
  platform::PipeChannel channel(env.PipePath());
  channel.Open();
  TVellmarkSrvc_Proxy service(channel);
  // The loop makes a hundred refused calls. Had each used a handle, the good folder below would
  // get 100 or more instead of 0.
  for (int i = 0; i < 50; ++i) {
    EXPECT_THROW(service.SetStore(u"S" + Utf8ToUtf16(std::to_string(i)), u"relative/"),
                 platform::ERORemoteException);
    EXPECT_THROW(service.SetStore(u"S", Utf8ToUtf16(env.Root() + "missing/")), std::exception);
  }
  try {
    service.SetStore(u"S", u"relative/");
  } catch (const platform::ERORemoteException& e) {
    EXPECT_EQ(e.ClassName(), "EInvalidStorePath");
    EXPECT_NE(std::string(e.what()).find("not an absolute path"), std::string::npos);
  }
  EXPECT_EQ(service.SetStore(u"S", Utf8ToUtf16(env.MakeFolder("good"))), 0);
  service.CloseStore(0);
  // vellmarkctl makes a relative folder absolute against its own directory.
  env.MakeFolder("here");
  WriteFile(env.Root() + "c.der", CtlCertificate(3));
  EXPECT_EQ(Ctl({"add", "--store", "Here", "--folder", "here", "c.der"}), 0) << out_;
  // The command ran in the root, so its folder became this absolute path. Its store was the second
  // one opened after S, hence handle 1.
  EXPECT_EQ(service.SetStore(u"Here", Utf8ToUtf16(env.Root() + "here/")), 1);
}

TEST_F(StaleStateTest, ManagerIsStartedOncePerStoreWhileItRuns) {
  std::string bin = env.MakeFolder("bin");
  // Writes start, then stays alive until a file named release appears, for at most 1200 rounds of
  // 0.05 seconds, about a minute, so a failed test does not leave it running for good. It writes
  // end when it stops.
  WriteFile(
      bin + "Vellmark",
      "#!/bin/sh\n"
      "d=\"$(dirname \"$0\")\"\n"
      "echo start >> \"$d/launches\"\n"
      "i=0; while [ ! -e \"$d/release\" ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done\n"
      "echo end >> \"$d/launches\"\n",
      0755);
  platform::Registry(env.RegistryFile())
      .WriteValue(TCvVellmarkPaths::kAppKey, u"Vellmark", Utf8ToUtf16(bin + "Vellmark"),
                  platform::Registry::Overwrite::Yes);
  ClientApi api(ClientLibrary());
  Client owner(api), finder(api);
  ASSERT_EQ(api.LogIn(owner.get(), u"M", Utf8ToUtf16(env.MakeFolder("m")).c_str()), 1);
  std::string c0 = TestCertificate(7), c1 = TestCertificate(8);
  api.AddCert(owner.get(), c0.data(), static_cast<std::int32_t>(c0.size()));
  api.AddCert(owner.get(), c1.data(), static_cast<std::int32_t>(c1.size()));
  // Both conditions for a start are now met: nobody is logged in, and the queries below ask for c1
  // at index 1.
  api.LogOut(owner.get());
  auto find = [&] {
    for (int i = 0; i < 20; ++i) {
      ASSERT_EQ(api.FindCert(finder.get(), c1.data(), static_cast<std::int32_t>(c1.size())), 1);
    }
  };
  find();
  WriteFile(bin + "release", "");
  auto launches = [&] { return ReadFile(bin + "launches"); };
  // Both counts begin at zero, so equality alone would already hold before the first start. Equal
  // counts above zero mean that no manager is running.
  ASSERT_TRUE(Eventually([&] {
    return Count(launches(), "start") > 0 && Count(launches(), "start") == Count(launches(), "end");
  }));
  EXPECT_EQ(Count(launches(), "start"), 1) << launches();
  // The first one has ended: the next query starts one again, and again
  // only one while it runs.
  std::filesystem::remove(bin + "release");
  // The release file has to be gone before these queries, or the second manager would end at once
  // and a later query could start a third.
  find();
  WriteFile(bin + "release", "");
  ASSERT_TRUE(Eventually([&] { return Count(launches(), "end") >= 2; }));
  EXPECT_EQ(Count(launches(), "start"), 2) << launches();
}

}  // namespace
}  // namespace vellmark::test
