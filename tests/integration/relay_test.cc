// The signing-request relay across processes, and the manager program's
// start: a requester process waits in SignCertReq until a signer logged
// in to the CA store fetches the request and answers it.
#include <gtest/gtest.h>

#include <sstream>

#include "common/vellmark_paths.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "tests/integration/harness.h"

namespace vellmark::test {
namespace {

using platform::Utf8ToUtf16;

// Runs a server, a signer inside the test process and a requester as a second process, and checks
// what passes between them. The fixture has the server up before a test body runs; a test then
// logs a client in, launches the requester and polls Check through Eventually until the request
// shows up, after which Answer lets the requester end. The requester is waited for before its log
// or answer file is read. The manager is played by this shell script, which appends its argument
// count and arguments to a file named launches beside itself, and the tests compare that file with
// the expected command line.
constexpr char kLauncherScript[] =
    "#!/bin/sh\n"
    "out=\"$(dirname \"$0\")/launches\"\n"
    "{ echo \"argc=$#\"; for a in \"$@\"; do echo \"arg=$a\"; done; } >> \"$out\"\n";

// Blank lines are passed over, so empty lines at the end of a log do not hide the result. A text
// without any non-empty line gives an empty string.
std::string LastLine(const std::string& text) {
  std::istringstream in(text);
  std::string line, last;
  while (std::getline(in, line)) {
    if (!line.empty()) last = line;
  }
  return last;
}

// Members are built in the order declared and destroyed in reverse. The server is started from
// env, so env has to stay above it.
class RelayTest : public ::testing::Test {
 protected:
  // Starts a requester process; its output goes to <root>/requester.log.
  ChildProcess StartRequester(const std::string& store, const std::string& request, int capacity) {
    // The request, log and answer paths are fixed, so a second requester in the same test reuses
    // the files of the first. Start it once the first has ended.
    WriteFile(env.Root() + "request.der", request);
    return ChildProcess({DriverProgram(), "sign-request", store, env.Root() + "request.der",
                         std::to_string(capacity), env.Root() + "answer.der"},
                        env.Root() + "requester.log");
  }
  std::string RequesterResult() { return LastLine(ReadFile(env.Root() + "requester.log")); }

  bool Check(const Client& signer, std::string* request = nullptr) {
    const void* data = nullptr;
    std::int32_t length = 0;
    // Any result other than 1 counts as no request. The bytes are copied by length, since a
    // request may hold zero bytes, and the copy does not depend on how long the pointer stays
    // valid.
    if (api.CheckSignCertReq(signer.get(), &data, &length) != 1) return false;
    if (request) request->assign(static_cast<const char*>(data), static_cast<std::size_t>(length));
    return true;
  }
  void Answer(const Client& signer, const std::string& cert) {
    api.SignedCertReq(signer.get(), cert.data(), static_cast<std::int32_t>(cert.size()));
  }
  void RegisterLauncher(const std::string& path) {
    // The server is already running at this point, so the registered path has to be picked up when
    // a manager is needed, not at the server's start.
    WriteFile(path, kLauncherScript, 0755);
    platform::Registry(env.RegistryFile())
        .WriteValue(TCvVellmarkPaths::kAppKey, u"Vellmark", Utf8ToUtf16(path),
                    platform::Registry::Overwrite::Yes);
  }
  std::string Launches() { return ReadFile(env.Root() + "bin/launches"); }

  TestEnvironment env;
  ChildProcess server = StartServer(env);
  ClientApi api{ClientLibrary()};
};

TEST_F(RelayTest, SignerInOneProcessAnswersARequesterInAnother) {
  Client signer(api);
  ASSERT_EQ(api.LogIn(signer.get(), u"CA", Utf8ToUtf16(env.MakeFolder("ca")).c_str()), 1);
  EXPECT_FALSE(Check(signer));
  std::string request = TestCertificate(100, 300), cert = TestCertificate(200, 700);
  ChildProcess requester = StartRequester("CA", request, 4096);

  std::string seen;
  ASSERT_TRUE(Eventually([&] { return Check(signer, &seen); }));
  EXPECT_EQ(seen, request);
  EXPECT_TRUE(Check(signer));  // handed out again until answered
  Answer(signer, cert);
  ASSERT_EQ(requester.Wait(60000), 0);
  EXPECT_EQ(RequesterResult(), std::to_string(cert.size()));
  EXPECT_EQ(ReadFile(env.Root() + "answer.der"), cert);
  EXPECT_FALSE(Check(signer));
  Answer(signer, cert);  // nothing waits: no effect, no error
  EXPECT_FALSE(Check(signer));
}

TEST_F(RelayTest, BufferOneByteTooSmallGivesLengthZero) {
  Client signer(api);
  ASSERT_EQ(api.LogIn(signer.get(), u"CA", Utf8ToUtf16(env.MakeFolder("ca")).c_str()), 1);
  std::string cert = TestCertificate(7, 500);
  // For an answer of n bytes the requester offers room for n - 1. It reports length 0, not a
  // shortened answer of n - 1 bytes, and still exits with 0.
  ChildProcess requester =
      StartRequester("CA", TestCertificate(8), static_cast<int>(cert.size()) - 1);
  ASSERT_TRUE(Eventually([&] { return Check(signer); }));
  Answer(signer, cert);
  ASSERT_EQ(requester.Wait(60000), 0);
  EXPECT_EQ(RequesterResult(), "0");
  EXPECT_FALSE(Check(signer));  // the answer was handed over and is gone
}

TEST_F(RelayTest, KilledRequesterDropsItsRequest) {
  Client signer(api);
  ASSERT_EQ(api.LogIn(signer.get(), u"CA", Utf8ToUtf16(env.MakeFolder("ca")).c_str()), 1);
  ChildProcess requester = StartRequester("CA", TestCertificate(9), 100);
  ASSERT_TRUE(Eventually([&] { return Check(signer); }));
  requester.Kill();
  // The signer stays logged in throughout. What makes the request vanish is the end of the
  // requester's process, which the server notices at some later moment, hence the polling.
  EXPECT_TRUE(Eventually([&] { return !Check(signer); }));
  // The server goes on: a new request is relayed as usual.
  ChildProcess second = StartRequester("CA", TestCertificate(10), 100);
  std::string seen;
  ASSERT_TRUE(Eventually([&] { return Check(signer, &seen); }));
  // Certificate 10 and not 9 shows that the dropped request does not come back. The comparison
  // relies on TestCertificate giving the same bytes for the same number.
  EXPECT_EQ(seen, TestCertificate(10));
  Answer(signer, TestCertificate(11));
  EXPECT_EQ(second.Wait(60000), 0);
}

TEST_F(RelayTest, ManagerGetsTheKeyRingPathAndTheFixedWordAsTwoArguments) {
  env.MakeFolder("bin");
  RegisterLauncher(env.Root() + "bin/Vellmark");
  // A folder whose text would split or extend a composed command line.
  std::string folder = env.MakeFolder("odd \"name\" x");
  Client signer(api);
  // Logging in once makes the folder known to the server under the name CA. Logging out again
  // leaves the request below without a signer, which is what calls for the manager.
  ASSERT_EQ(api.LogIn(signer.get(), u"CA", Utf8ToUtf16(folder).c_str()), 1);
  api.LogOut(signer.get());  // the module stays, nobody is logged in

  ChildProcess requester = StartRequester("CA", TestCertificate(12), 100);
  ASSERT_TRUE(Eventually([&] { return !Launches().empty(); }));
  // The quotes and spaces must arrive inside one argument: argc is 2, with the whole path first
  // and Uiulg second. Splitting the path at its blanks would raise the count.
  EXPECT_EQ(Launches(), "argc=2\narg=" + folder + "User.pkr\narg=Uiulg\n");
  // The request outlives the time without a login: it is still queued when the signer returns with
  // the same name and folder.
  ASSERT_EQ(api.LogIn(signer.get(), u"CA", Utf8ToUtf16(folder).c_str()), 1);
  ASSERT_TRUE(Check(signer));
  Answer(signer, TestCertificate(13));
  EXPECT_EQ(requester.Wait(60000), 0);
}

TEST_F(RelayTest, StoreOpenedBySignCertReqUsesTheBareNames) {
  env.MakeFolder("bin");
  RegisterLauncher(env.Root() + "bin/Vellmark");
  // No login has named this store before, so the server has no folder for it and the key ring
  // argument shrinks to the bare file name.
  ChildProcess requester = StartRequester("Nowhere", TestCertificate(14), 100);
  ASSERT_TRUE(Eventually([&] { return !Launches().empty(); }));
  EXPECT_EQ(Launches(), "argc=2\narg=User.pkr\narg=Uiulg\n");
  // The new module has an empty folder; logging in to it by name finds it,
  // and its lock file is the bare name in the server's working directory.
  Client signer(api);
  ASSERT_EQ(api.LogIn(signer.get(), u"Nowhere", u""), 1);
  EXPECT_TRUE(Exists(env.ServerData() + "VellmarkLock"));
  ASSERT_TRUE(Check(signer));
  Answer(signer, TestCertificate(15));
  EXPECT_EQ(requester.Wait(60000), 0);
  api.LogOut(signer.get());
}

TEST_F(RelayTest, FindCertStartsTheManagerOnlyForIndexAboveZeroWithoutLogin) {
  env.MakeFolder("bin");
  RegisterLauncher(env.Root() + "bin/Vellmark");
  std::string folder = env.MakeFolder("main");
  Client owner(api), finder(api);
  ASSERT_EQ(api.LogIn(owner.get(), u"Main", Utf8ToUtf16(folder).c_str()), 1);
  // The index follows the order of adding: c0 gets 0 and c1 gets 1.
  std::string c0 = TestCertificate(20), c1 = TestCertificate(21);
  api.AddCert(owner.get(), c0.data(), static_cast<std::int32_t>(c0.size()));
  api.AddCert(owner.get(), c1.data(), static_cast<std::int32_t>(c1.size()));
  // Logged in: no start.
  ASSERT_EQ(api.FindCert(finder.get(), c1.data(), static_cast<std::int32_t>(c1.size())), 1);
  api.LogOut(owner.get());
  // Index 0: no start; index 1 without login: one start.
  ASSERT_EQ(api.FindCert(finder.get(), c0.data(), static_cast<std::int32_t>(c0.size())), 1);
  ASSERT_EQ(api.FindCert(finder.get(), c1.data(), static_cast<std::int32_t>(c1.size())), 1);
  ASSERT_TRUE(Eventually([&] { return !Launches().empty(); }));
  // A single block means that neither of the two earlier queries launched anything, since a
  // further start would append three more lines.
  EXPECT_EQ(Launches(), "argc=2\narg=" + folder + "User.pkr\narg=Uiulg\n");
  // The last query was for c1, and its index 1 can be fetched through the owner's client although
  // that client has logged out.
  EXPECT_EQ(api.ActivateQuery(owner.get()), 1);
}

TEST(RelayManagerBesideServer, IsFoundBesideTheServerAndRecorded) {
  TestEnvironment env;
  std::string bin = env.MakeFolder("bin");
  CopyFile(ServerProgram(), bin + "VellmarkSrv");
  WriteFile(bin + "Vellmark", kLauncherScript, 0755);
  // The server runs from the copy in bin, so the launcher lies beside it. No path has been
  // registered, so the manager has to be found by its place.
  ChildProcess server = StartServer(env, {}, bin + "VellmarkSrv");
  ClientApi api(ClientLibrary());
  Client finder(api);
  std::string folder = env.MakeFolder("main");
  ASSERT_EQ(api.LogIn(finder.get(), u"Main", Utf8ToUtf16(folder).c_str()), 1);
  std::string c0 = TestCertificate(1), c1 = TestCertificate(2);
  api.AddCert(finder.get(), c0.data(), static_cast<std::int32_t>(c0.size()));
  api.AddCert(finder.get(), c1.data(), static_cast<std::int32_t>(c1.size()));
  api.LogOut(finder.get());
  // c1 has index 1 and nobody is logged in, the two conditions that together start the manager.
  ASSERT_EQ(api.FindCert(finder.get(), c1.data(), static_cast<std::int32_t>(c1.size())), 1);
  ASSERT_TRUE(Eventually([&] { return Exists(bin + "launches"); }));
  auto recorded =
      platform::Registry(env.RegistryFile()).Value(TCvVellmarkPaths::kAppKey, u"Vellmark");
  ASSERT_TRUE(recorded.has_value());
  EXPECT_EQ(platform::Utf16ToUtf8(*recorded), bin + "Vellmark");
}

TEST(RelayNoManager, NothingIsStartedOrRecorded) {
  TestEnvironment env;
  ChildProcess server = StartServer(env);  // no "Vellmark" beside it
  ClientApi api(ClientLibrary());
  Client signer(api);
  ASSERT_EQ(api.LogIn(signer.get(), u"CA", Utf8ToUtf16(env.MakeFolder("ca")).c_str()), 1);
  // With nobody logged in, the request would start a manager if there were one to find. It must
  // stay queued all the same until the signer returns.
  api.LogOut(signer.get());
  WriteFile(env.Root() + "request.der", TestCertificate(3));
  ChildProcess requester({DriverProgram(), "sign-request", "CA", env.Root() + "request.der", "100",
                          env.Root() + "answer.der"},
                         env.Root() + "requester.log");
  // MakeFolder returned this same path, with its closing slash, for the first login.
  ASSERT_EQ(api.LogIn(signer.get(), u"CA", Utf8ToUtf16(env.Root() + "ca/").c_str()), 1);
  const void* data;
  std::int32_t length;
  ASSERT_TRUE(Eventually([&] { return api.CheckSignCertReq(signer.get(), &data, &length) == 1; }));
  std::string empty;
  api.SignedCertReq(signer.get(), empty.data(), 0);  // an empty answer releases the waiter
  EXPECT_EQ(requester.Wait(60000), 0);
  // Neither the logins nor the search for a manager may have created a registry file.
  EXPECT_FALSE(Exists(env.RegistryFile()));
}

}  // namespace
}  // namespace vellmark::test
