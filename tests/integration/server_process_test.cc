// The server as a process: one per user, stale sockets, the contract's
// handles and exceptions seen through the proxies, malformed frames, the
// busy rule, other users, and shutdown while a request waits.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "common/vellmark_paths.h"
#include "contract/exceptions.h"
#include "contract/proxies.h"
#include "platform/frame_io.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "tests/common/files.h"
#include "tests/integration/harness.h"

namespace vellmark::test {
namespace {

using platform::Message;
using platform::MessageKind;
using platform::Utf8ToUtf16;

// Checks the server at three depths: as a process that starts, stops and logs, through the service
// proxy with its typed results and exceptions, and through raw frames whose bytes the test
// chooses. The process tests build their own environments; the contract tests share a fixture that
// fills the registry, starts the server and then opens a channel for the proxy. Handles link the
// contract calls: SetStore yields them, later calls on a store take them, and their numbers follow
// the order in which stores were loaded or opened. Request builds a message without parameters, so
// that a test can add right, wrong or no parameters before encoding it.
Message Request(const std::string& operation) {
  return Message(MessageKind::Request, "VellmarkSrv", "VellmarkSrvc", operation);
}

// Gives the header alone. The caller appends the payload and may send fewer bytes than the header
// announces.
std::string Frame(std::uint32_t length) { return FrameHeader(length); }

TEST(ServerProcess, SecondServerExitsQuietlyAndTheFirstGoesOn) {
  TestEnvironment env;
  ChildProcess first = StartServer(env);
  // Started directly and not through StartServer, because this process is expected to end by
  // itself instead of serving.
  ChildProcess second({ServerProgram()}, env.Root() + "second.log");
  int status = second.Wait(60000);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(ReadFile(env.Root() + "second.log").find("another server already serves"),
            std::string::npos);
  EXPECT_TRUE(WaitForServer(env.PipePath(), 10000));
}

TEST(ServerProcess, StaleSocketOfACrashedServerIsReplaced) {
  TestEnvironment env;
  ChildProcess crashed = StartServer(env);
  crashed.Kill();
  ASSERT_TRUE(Exists(env.PipePath()));  // left behind
  // The socket file exists but nothing listens on it, so the short probe of 100 ms has to fail
  // before the next server is started.
  EXPECT_FALSE(WaitForServer(env.PipePath(), 100));
  ChildProcess next = StartServer(env);
  EXPECT_TRUE(WaitForServer(env.PipePath(), 10000));
  // Terminate returns a wait status, so 0 stands for a normal exit with code 0.
  EXPECT_EQ(next.Terminate(), 0);
  EXPECT_FALSE(Exists(env.PipePath()));  // removed on a clean stop
}

// The registry must be filled before StartServer, as the server reads its stores when it starts.
// The channel is built as a member but stays closed until SetUp opens it, once there is a server
// to connect to.
class ContractTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::Registry reg(env.RegistryFile());
    f1 = Utf8ToUtf16(env.MakeFolder("s1"));
    f2 = Utf8ToUtf16(env.MakeFolder("s2"));
    bad = Utf8ToUtf16(env.MakeFolder("bad"));
    WriteFile(platform::Utf16ToUtf8(bad) + "User.scl", "not a store file");
    // The folder is the value's name and the store's name is its data. Bad stands between S1 and
    // S2, so a failed load that used up a handle would show as S2 getting 2 instead of 1.
    for (auto& [folder, name] : std::vector<std::pair<std::u16string, std::u16string>>{
             {f1, u"S1"}, {bad, u"Bad"}, {f2, u"S2"}}) {
      reg.WriteValue(TCvVellmarkPaths::kStoresKey, folder, name,
                     platform::Registry::Overwrite::Yes);
    }
    server = StartServer(env, {"VELLMARK_MAX_FRAME_BYTES=4096"});
    channel.Open();
  }

  TestEnvironment env;
  std::u16string f1, f2, bad;
  ChildProcess server;
  // The channel takes its path from env and the proxy is built on the channel, so these members
  // must keep their order.
  platform::PipeChannel channel{env.PipePath()};
  TVellmarkSrvc_Proxy service{channel};
};

TEST_F(ContractTest, HandlesFollowRegistryOrderAndFailedLoadsUseNone) {
  EXPECT_EQ(service.SetStore(u"S1", f1), 0);
  EXPECT_EQ(service.SetStore(u"S2", f2), 1);
  EXPECT_THROW(service.SetStore(u"Bad", bad), EStoreNotFound);  // its file does not load
  std::u16string fresh = Utf8ToUtf16(env.MakeFolder("fresh"));
  // S1 and S2 hold 0 and 1, and the refused Bad took nothing, so the first store opened at run
  // time gets 2.
  EXPECT_EQ(service.SetStore(u"Fresh", fresh), 2);
  // Letter case makes another store.
  EXPECT_EQ(service.SetStore(u"fresh", Utf8ToUtf16(env.MakeFolder("fresh-lower"))), 3);
  // Closing ends the login but keeps the store's entry, so the name comes back under 2 and not as
  // a new store under 4.
  service.CloseStore(2);
  EXPECT_EQ(service.SetStore(u"Fresh", fresh), 2);  // same handle again
}

TEST_F(ContractTest, ServiceExceptionsArriveUnderTheirOwnClass) {
  ASSERT_EQ(service.SetStore(u"S1", f1), 0);
  try {
    service.SetStore(u"S1", f1);
    FAIL() << "no exception";
  } catch (const EAlreadyLoggedIn& e) {
    EXPECT_EQ(std::string(e.what()), "Already logged in to " + platform::Utf16ToUtf8(f1));
  }
  try {
    service.SetStore(u"S1", u"");  // any folder: finds S1, which is logged in
    FAIL() << "no exception";
  } catch (const EAlreadyLoggedIn& e) {
    // The text is put together from the folder the caller passed, here an empty one, and not from
    // the folder S1 really has.
    EXPECT_STREQ(e.what(), "Already logged in to ");
  }
  // The valid handles are 0 and 1 here, so these values lie below the range, past its end and far
  // past it.
  for (std::int32_t handle : {-1, 3, 1000}) {
    EXPECT_THROW(service.AddCert(handle, TestCertificate(1)), EStoreNotFound) << handle;
    EXPECT_THROW(service.ActivateQuery(handle), EStoreNotFound) << handle;
    EXPECT_THROW(service.CloseStore(handle), EStoreNotFound) << handle;
    Binary request;
    EXPECT_THROW(service.CheckSignCertReq(handle, request), EStoreNotFound) << handle;
  }
  try {
    service.AddCert(99, TestCertificate(1));
  } catch (const EStoreNotFound& e) {
    EXPECT_STREQ(e.what(), "Store not found");
  }
  // Another class arrives as a generic remote exception with its name.
  try {
    // Handle 0 is valid and logged in, so what fails is the certificate. The test asks for a
    // non-empty class name and leaves open which class it is.
    service.AddCert(0, "junk");
    FAIL() << "no exception";
  } catch (const platform::ERORemoteException& e) {
    EXPECT_FALSE(e.ClassName().empty());
  }
  // CloseStore does not check a login; a handle works without one.
  service.CloseStore(1);
  service.AddCert(1, TestCertificate(2));
  EXPECT_TRUE(service.FindCert(TestCertificate(2)));
}

TEST_F(ContractTest, FindCertPicksTheNewestStoreHoldingTheCertificate) {
  std::string shared = TestCertificate(5), other = TestCertificate(6);
  ASSERT_EQ(service.SetStore(u"S1", f1), 0);
  ASSERT_EQ(service.SetStore(u"S2", f2), 1);
  // The shared certificate lands at index 0 in store 0 and at index 1 in store 1, behind the other
  // one. The differing indexes show which store took the query.
  service.AddCert(0, shared);
  service.AddCert(1, other);
  service.AddCert(1, shared);
  EXPECT_TRUE(service.FindCert(shared));
  // Store 1 was opened last and took the query, so it returns index 1, while -1 says that store 0
  // has none.
  EXPECT_EQ(service.ActivateQuery(0), -1);
  EXPECT_EQ(service.ActivateQuery(1), 1);
  EXPECT_TRUE(service.ListCACerts().empty());  // no CA added
}

// AddCert's out-value "Status" carries the store's verdict; an expired
// certificate or one whose signature fails is not held.
TEST_F(ContractTest, AddCertSendsTheStoresVerdictBack) {
  auto fixture = [](const char* name) {
    return ReadFile(halvex::test::FixturePath(std::string("x509/store/") + name + ".der"));
  };
  ASSERT_EQ(service.SetStore(u"S1", f1), 0);
  // The root goes in first, because the bad signature of the leaf below can be detected only while
  // its issuer is held.
  EXPECT_EQ(service.AddCert(0, fixture("rsa_root")), 0);          // crcOK
  EXPECT_EQ(service.AddCert(0, fixture("bad_sig_leaf")), 2);      // crcInvalidSignature
  EXPECT_EQ(service.AddCert(0, fixture("critical_leaf")), 8);     // crcUnsupportedExtension
  EXPECT_EQ(service.AddCert(0, TestCertificate(7, 0, true)), 0);  // issuer not held: trusted
  EXPECT_FALSE(service.FindCert(fixture("bad_sig_leaf")));
  // The list is the certificates' bytes joined in the order of adding, with nothing between them.
  // The certificate made with true as its third argument counts as a CA, unlike the plain ones in
  // the test above.
  EXPECT_EQ(service.ListCACerts(), fixture("rsa_root") + TestCertificate(7, 0, true));
}

TEST_F(ContractTest, MalformedFramesGetErrorResponsesAndTheConnectionGoesOn) {
  // One connection carries all the cases, so each answer also proves that the bad frame before it
  // left the stream usable.
  RawConnection raw(env.PipePath());
  ASSERT_TRUE(raw.Connected());
  // The payload is what follows the frame header, and expected_text has to occur somewhere in the
  // exception's text.
  struct Case {
    const char* what;
    std::string payload;
    const char* expected_text;
  };
  Message wrong_type = Request("AddCert");
  wrong_type.WriteWidestring("Handle", u"0");
  wrong_type.WriteBinary("Cert", TestCertificate(1));
  Message unknown = Request("Nope");
  Message missing = Request("AddCert");
  Message other_library(MessageKind::Request, "Other", "VellmarkSrvc", "FindCert");
  Message response_kind(MessageKind::Response, "VellmarkSrv", "VellmarkSrvc", "FindCert");
  // The first byte is the version and the second the kind: "\x07" fails as version 7, while
  // "\x01\x09" gets past the version and fails at kind 9. The message with the unknown operation
  // serves twice: with an extra "x" it is refused for the trailing byte, without it for the
  // operation, so a frame is decoded to its end before the operation is looked up.
  std::vector<Case> cases = {
      {"empty", "", "truncated version"},
      {"bad version", "\x07", "version 7"},
      {"bad kind", std::string("\x01\x09", 2), "unknown kind 9"},
      {"truncated", platform::EncodeMessage(wrong_type).substr(0, 20), "truncated"},
      {"trailing", platform::EncodeMessage(unknown) + "x", "after the end"},
      {"wrong type", platform::EncodeMessage(wrong_type), "is Widestring, expected Integer"},
      {"missing", platform::EncodeMessage(missing), "Parameter \"Handle\" missing"},
      {"unknown op", platform::EncodeMessage(unknown), "Unknown operation \"Nope\""},
      {"library", platform::EncodeMessage(other_library), "Unknown service library"},
      {"not a request", platform::EncodeMessage(response_kind), "not a request"},
  };
  for (const Case& c : cases) {
    Message r = raw.Exchange(c.payload);
    ASSERT_EQ(r.Kind(), MessageKind::Exception) << c.what;
    EXPECT_NE(r.ExceptionText().find(c.expected_text), std::string::npos)
        << c.what << ": " << r.ExceptionText();
  }
  // Over the frame limit (4096 for this server): skipped and answered.
  raw.SendRaw(Frame(5000) + std::string(5000, 'z'));
  // All 5000 announced bytes were sent. The server has to read past them, or it would take the
  // next frame's header from among the z bytes.
  Message big = raw.Receive();
  ASSERT_EQ(big.Kind(), MessageKind::Exception);
  EXPECT_NE(big.ExceptionText().find("exceeds the limit of 4096"), std::string::npos);

  // A well-formed request must still work on this connection. No certificate was added in this
  // test, so the answer is a Response with Result false, not an exception.
  Message find = Request("FindCert");
  find.WriteBinary("Cert", TestCertificate(1));
  Message ok = raw.Exchange(platform::EncodeMessage(find));
  ASSERT_EQ(ok.Kind(), MessageKind::Response);
  EXPECT_EQ(ok.Operation(), "FindCertResponse");
  EXPECT_FALSE(ok.ReadBoolean("Result"));
  // A void operation still gets its response.
  Message close = Request("CloseStore");
  close.WriteInteger("Handle", 0);
  EXPECT_EQ(raw.Exchange(platform::EncodeMessage(close)).Operation(), "CloseStoreResponse");

  {  // A client that leaves in the middle of a frame harms nobody.
    // Announces 100 bytes, sends 10 and goes away at the end of the block, with the other 90 still
    // owed to the server.
    RawConnection quitter(env.PipePath());
    quitter.SendRaw(Frame(100) + "only ten b");
  }
  // The proxy's own connection, open since SetUp, must not have suffered.
  EXPECT_FALSE(service.FindCert(TestCertificate(1)));
}

TEST(ServerProcess, BusyServerMakesNewClientsWaitThenFail) {
  TestEnvironment env;
  ChildProcess server = StartServer(env, {"VELLMARK_MAX_CONNECTIONS=1"});
  // WaitForServer's probe may still hold the slot for a moment.
  platform::PipeChannel first(env.PipePath());
  ASSERT_TRUE(Eventually([&] {
    try {
      first.Open();
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }));
  platform::PipeChannel second(env.PipePath());
  // Keeps the wait short: while first holds the one slot, this open gives up after about 300 ms
  // with EPipeBusy.
  second.SetBusyTimeoutMs(300);
  try {
    second.Open();
    FAIL() << "opened while busy";
  } catch (const platform::EPipeBusy& e) {
    EXPECT_STREQ(e.what(), "Named Pipe Server is Busy");
  }
  first.Close();
  platform::PipeChannel third(env.PipePath());
  EXPECT_NO_THROW(third.Open());
  // A call that returns shows that the freed slot is really served, not just that the connection
  // was accepted.
  EXPECT_NO_THROW(TVellmarkSrvc_Proxy(third).FindCert(TestCertificate(1)));
}

TEST(ServerProcess, ConnectionsOfOtherUsersAreRefused) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  TestEnvironment env;
  ::chmod(env.Root().c_str(), 0755);
  ::chmod(env.Runtime().c_str(), 0755);  // let the other user reach the socket
  ChildProcess server = StartServer(env);
  ::chmod(env.PipePath().c_str(), 0777);
  pid_t child = ::fork();
  if (child == 0) {
    // The group has to change first, because after setuid the child has lost the right to do it.
    // The exit codes carry the result to the parent: 3 means the switch failed, 2 the socket is
    // out of reach, 1 connected, 0 refused. Using _exit keeps the child from running the exit
    // handlers it inherited from the test program.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(3);
    // The system itself may refuse the socket to the other user (a file
    // system that keeps it out of the folders): then the server never sees
    // the peer, and there is nothing of the server's to check.
    if (::access(env.PipePath().c_str(), W_OK) != 0) _exit(2);
    RawConnection raw(env.PipePath());
    _exit(raw.Connected() ? 1 : 0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "the other user cannot reach the socket here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the other user was served";
  // The log line may be written after the child has gone, so it is polled for.
  EXPECT_TRUE(Eventually([&] {
    return ReadFile(env.Root() + "server.log").find("refused a connection from user 65534") !=
           std::string::npos;
  }));
  EXPECT_TRUE(WaitForServer(env.PipePath(), 10000));
}

TEST(ServerProcess, ShutdownEndsAWaitingSignCertReq) {
  TestEnvironment env;
  ChildProcess server = StartServer(env);
  WriteFile(env.Root() + "request.der", TestCertificate(1));
  ChildProcess requester({DriverProgram(), "sign-request", "CA", env.Root() + "request.der", "100",
                          env.Root() + "answer.der"},
                         env.Root() + "requester.log");
  // Without this wait the stop signal could reach the server before the request does, and no call
  // would be waiting at shutdown.
  ASSERT_TRUE(WaitForQueuedRequest(env.PipePath(), 0));  // the CA store takes handle 0
  int status = server.Terminate();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(requester.Wait(60000), 0);
  // The waiting call ends with length 0, which the requester prints on a line of its own after
  // earlier output.
  EXPECT_NE(ReadFile(env.Root() + "requester.log").find("\n0\n"), std::string::npos);
}

TEST(ServerProcess, UnreadableRegistryIsReportedAndLeftAlone) {
  TestEnvironment env;
  ::mkdir((env.Config() + "vellmark").c_str(), 0700);
  const std::string garbage = "[SOFTWARE\\Corvane\nthis is not a registry\n";
  // Written before the server starts, so that its first read meets a section header without a
  // closing bracket.
  WriteFile(env.RegistryFile(), garbage);
  ChildProcess server = StartServer(env);
  ClientApi api(ClientLibrary());
  Client client(api);
  ASSERT_TRUE(client);
  // A store can still be opened by name and folder when the registry yields none.
  EXPECT_EQ(api.LogIn(client.get(), u"Main", Utf8ToUtf16(env.MakeFolder("m")).c_str()), 1);
  EXPECT_NE(ReadFile(env.Root() + "server.log").find(env.RegistryFile()), std::string::npos);
  // The bytes must match exactly: a server that saved its own registry here would wipe out the old
  // content.
  EXPECT_EQ(ReadFile(env.RegistryFile()), garbage);
}

}  // namespace
}  // namespace vellmark::test
