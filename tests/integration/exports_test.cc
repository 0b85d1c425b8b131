// Every export of libVellmarkCli.so against a running VellmarkSrv: login
// and lock files, certificates, queries, the CA list, seeds, and the
// failure values for bad arguments.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/text.h"
#include "tests/common/files.h"
#include "tests/integration/harness.h"

namespace vellmark::test {
namespace {

using platform::Utf8ToUtf16;

// Calls the client library's exports in the test process against a real server, and judges them by
// return values, output parameters and the files left on disk. Certificates and pending queries
// live in the server, so several tests act through one client and observe through another. The
// helpers turn the C-style calls into booleans, and Add checks nothing, so a test uses Find to
// learn whether a certificate was taken. Each test builds its own environment and server and so
// starts without stores; env is declared first because the server runs inside its folders.
class ExportsTest : public ::testing::Test {
 protected:
  std::u16string Folder(const std::string& name) { return Utf8ToUtf16(env.MakeFolder(name)); }
  bool LogIn(const Client& c, const char16_t* name, const std::u16string& folder) {
    return api.LogIn(c.get(), name, folder.c_str()) == 1;
  }
  void Add(const Client& c, const std::string& der) {
    api.AddCert(c.get(), der.data(), static_cast<std::int32_t>(der.size()));
  }
  bool Find(const Client& c, const std::string& der) {
    return api.FindCert(c.get(), der.data(), static_cast<std::int32_t>(der.size())) == 1;
  }

  TestEnvironment env;
  ChildProcess server = StartServer(env);
  ClientApi api{ClientLibrary()};
};

TEST_F(ExportsTest, LogInCreatesTheLockFileAndASecondLogInFails) {
  Client a(api), b(api);
  ASSERT_TRUE(a && b);
  std::u16string folder = Folder("main");
  // MakeFolder's path ends in a slash, so the file name can be appended directly.
  std::string lock = platform::Utf16ToUtf8(folder) + "VellmarkLock";

  ASSERT_TRUE(LogIn(a, u"Main", folder));
  EXPECT_TRUE(Exists(lock));
  EXPECT_FALSE(LogIn(b, u"Main", folder));  // already logged in
  // The client that holds the login is refused too: a login does not nest.
  EXPECT_FALSE(LogIn(a, u"Main", folder));

  api.LogOut(a.get());
  EXPECT_FALSE(Exists(lock));
  EXPECT_TRUE(LogIn(b, u"Main", folder));
  // The lock file is the login: removing it by hand lets the next one in.
  ASSERT_EQ(std::remove(lock.c_str()), 0);
  // Client b never logged out, yet a gets in, because only the missing file counts.
  EXPECT_TRUE(LogIn(a, u"Main", folder));
}

TEST_F(ExportsTest, FailedLogInKeepsTheOldHandle) {
  Client c(api);
  std::u16string one = Folder("one"), two = Folder("two");
  ASSERT_TRUE(LogIn(c, u"One", one));
  // A second successful login needs no LogOut in between. The client moves on to Two, and One's
  // lock file stays behind.
  ASSERT_TRUE(LogIn(c, u"Two", two));
  EXPECT_FALSE(LogIn(c, u"Two", two));
  // The handle is still Two's: LogOut removes Two's lock, not One's.
  api.LogOut(c.get());
  // Nobody logged One out, so its lock must survive. If the refused third login had reset the
  // handle, Two's lock would still be there instead.
  EXPECT_TRUE(Exists(platform::Utf16ToUtf8(one) + "VellmarkLock"));
  EXPECT_FALSE(Exists(platform::Utf16ToUtf8(two) + "VellmarkLock"));
}

TEST_F(ExportsTest, AddFindRemoveCertificates) {
  Client c(api);
  ASSERT_TRUE(LogIn(c, u"Main", Folder("main")));
  std::string a = TestCertificate(1), b = TestCertificate(2);
  Add(c, a);
  EXPECT_TRUE(Find(c, a));
  EXPECT_FALSE(Find(c, b));
  api.RemoveCert(c.get(), b.data(), static_cast<std::int32_t>(b.size()));  // not held: no change
  EXPECT_TRUE(Find(c, a));
  api.RemoveCert(c.get(), a.data(), static_cast<std::int32_t>(a.size()));
  EXPECT_FALSE(Find(c, a));

  // Not DER: the server raises, the exports report their failure values.
  std::string junk = "not a certificate";
  Add(c, junk);
  EXPECT_FALSE(Find(c, junk));
  // Another client sees the same stores.
  Client other(api);
  Add(c, b);
  // The second client never logs in: FindCert needs a connection but no store of its own.
  EXPECT_TRUE(Find(other, b));
}

TEST_F(ExportsTest, BadArgumentsGiveFailureValues) {
  Client c(api);
  std::string a = TestCertificate(3);
  ASSERT_TRUE(LogIn(c, u"Main", Folder("main")));
  Add(c, a);
  // The certificate is held by now, so a 0 for the wrong length or the null client comes from the
  // bad argument and not from a failed search.
  EXPECT_EQ(api.FindCert(c.get(), a.data(), -1), 0);
  EXPECT_EQ(api.FindCert(c.get(), nullptr, 10), 0);
  EXPECT_EQ(api.FindCert(nullptr, a.data(), static_cast<std::int32_t>(a.size())), 0);
  EXPECT_EQ(api.LogIn(nullptr, u"Main", u""), 0);
  EXPECT_EQ(api.ActivateQuery(nullptr), -1);
  // These three calls have no result to check; the test passes if they return without crashing on
  // a null client.
  api.AddCert(nullptr, a.data(), 1);
  api.LogOut(nullptr);
  api.FreeClient(nullptr);
  // Starts as a plausible capacity so that the 0 expected below must have been written by the
  // call.
  std::int32_t length = 100;
  api.SignCertReq(c.get(), u"CA", nullptr, 5, nullptr, &length);
  EXPECT_EQ(length, 0);
  unsigned char seed[8];
  EXPECT_EQ(api.GetSeed(c.get(), seed, 0), 0);
  EXPECT_EQ(api.GetSeed(c.get(), nullptr, 8), 0);
  // The connection is still good.
  EXPECT_TRUE(Find(c, a));
}

TEST_F(ExportsTest, ActivateQueryReportsWhatFindCertFound) {
  Client owner(api), finder(api);
  EXPECT_EQ(api.ActivateQuery(owner.get()), -1);  // before any login: handle -1, "Store not found"
  ASSERT_TRUE(LogIn(owner, u"Main", Folder("main")));
  EXPECT_EQ(api.ActivateQuery(owner.get()), -1);  // nothing pending
  std::string c0 = TestCertificate(10), c1 = TestCertificate(11);
  Add(owner, c0);
  Add(owner, c1);
  // The lookup comes from another client, but the hit is reported to the owner of the store that
  // holds the certificate.
  ASSERT_TRUE(Find(finder, c1));
  // The result is the certificate's index in the store: c0 was added first and has 0, c1 has 1.
  // Reading it uses it up, so the next call gives -1 again.
  EXPECT_EQ(api.ActivateQuery(owner.get()), 1);
  EXPECT_EQ(api.ActivateQuery(owner.get()), -1);
  ASSERT_TRUE(Find(finder, c0));
  EXPECT_EQ(api.ActivateQuery(owner.get()), 0);
  EXPECT_EQ(api.ActivateQuery(owner.get()), -1);
}

TEST_F(ExportsTest, ListCACertsIsFetchedOnceAndKept) {
  Client c(api);
  ASSERT_TRUE(LogIn(c, u"Main", Folder("main")));
  const void* data = reinterpret_cast<const void*>(1);
  // A value no list can have, so the 0 checked next proves that the call wrote it.
  std::int32_t length = -5;
  api.ListCACerts(c.get(), &data, &length);
  EXPECT_EQ(length, 0);  // no CA held yet
  const void* first = data;
  const std::string ca = TestCertificate(20, 0, true);
  Add(c, ca);
  api.ListCACerts(c.get(), &data, &length);
  // A CA has been added since, yet the same pointer and length come back. The client keeps its
  // first list even when that list was empty.
  EXPECT_EQ(data, first);
  EXPECT_EQ(length, 0);
  api.ListCACerts(c.get(), nullptr, nullptr);  // ignored, no crash
  // A client that has not asked before fetches the list now and so sees the new CA.
  Client fresh(api);
  api.ListCACerts(fresh.get(), &data, &length);
  EXPECT_EQ(std::string(static_cast<const char*>(data), static_cast<std::size_t>(length)), ca);
}

// A chain of the store fixtures (rsa_root -> rsa_ca1 -> rsa_leaf2) through
// the library: what the store verifies is held and the CAs are listed in
// index order; what it refuses is not held.
TEST_F(ExportsTest, RealChainsAreAddedFoundListedAndRemoved) {
  auto fixture = [](const char* name) {
    return ReadFile(halvex::test::FixturePath(std::string("x509/store/") + name + ".der"));
  };
  const std::string root = fixture("rsa_root"), ca = fixture("rsa_ca1"),
                    leaf = fixture("rsa_leaf2"), forged = fixture("bad_sig_leaf");
  Client c(api);
  ASSERT_TRUE(LogIn(c, u"Main", Folder("main")));
  // Issuers go in before the certificates they signed, and the forged one comes last, when the
  // root it claims is already held.
  for (const std::string* cert : {&root, &ca, &leaf, &forged}) Add(c, *cert);
  EXPECT_TRUE(Find(c, root));
  EXPECT_TRUE(Find(c, leaf));
  EXPECT_FALSE(Find(c, forged)) << "its signature does not verify under rsa_root";
  // Every call makes a new client, since one that has listed before would return its kept list and
  // hide the removal below.
  auto listed = [&] {
    Client lister(api);
    const void* data = nullptr;
    std::int32_t length = 0;
    api.ListCACerts(lister.get(), &data, &length);
    return std::string(static_cast<const char*>(data), static_cast<std::size_t>(length));
  };
  // The list is the DER encodings joined without separators, in index order. The leaf is held but
  // is no CA, so it is absent.
  EXPECT_EQ(listed(), root + ca);
  api.RemoveCert(c.get(), ca.data(), static_cast<std::int32_t>(ca.size()));
  EXPECT_FALSE(Find(c, ca));
  EXPECT_EQ(listed(), root);
}

TEST_F(ExportsTest, GetSeedFillsAtMost32BytesAndFlagsSuccess) {
  Client c(api);
  unsigned char a[64], b[64];
  // The fill byte marks what GetSeed leaves alone: asking for 64 must leave bytes 32 to 63 as
  // 0xEE, and asking for 16 must leave everything from byte 16 on.
  std::memset(a, 0xEE, sizeof a);
  std::memset(b, 0xEE, sizeof b);
  EXPECT_EQ(api.GetSeed(c.get(), a, 64), 1);
  for (int i = 32; i < 64; ++i) EXPECT_EQ(a[i], 0xEE) << i;
  EXPECT_EQ(api.GetSeed(c.get(), b, 16), 1);
  for (int i = 16; i < 64; ++i) EXPECT_EQ(b[i], 0xEE) << i;
  EXPECT_NE(std::memcmp(a, b, 16), 0);  // fresh bytes each time
  // The lengths run from 0 to 39, so empty input and input longer than a 32-byte seed are both
  // covered, still inside the 64-byte array.
  for (int i = 0; i < 300; ++i) api.Accumulate(c.get(), a, i % 40);
  api.Accumulate(c.get(), nullptr, 0);
  EXPECT_EQ(api.GetSeed(c.get(), b, 32), 1);
  EXPECT_NE(std::memcmp(a, b, 32), 0);
}

TEST_F(ExportsTest, CallsOnADeadServerFailCleanly) {
  Client c(api);
  std::string a = TestCertificate(30);
  ASSERT_TRUE(LogIn(c, u"Main", Folder("main")));
  // Terminate gives the raw wait status; 0 means the server exited normally with code 0.
  ASSERT_EQ(server.Terminate(), 0);
  EXPECT_EQ(api.FindCert(c.get(), a.data(), static_cast<std::int32_t>(a.size())), 0);
  EXPECT_EQ(api.ActivateQuery(c.get()), -1);
  unsigned char seed[32];
  std::memset(seed, 0x11, sizeof seed);
  EXPECT_EQ(api.GetSeed(c.get(), seed, 32), 0);
  EXPECT_EQ(seed[0], 0x11);
  const void* data = nullptr;
  std::int32_t length = 7;
  EXPECT_EQ(api.CheckSignCertReq(c.get(), &data, &length), 0);
  // The two exports fail differently. CheckSignCertReq leaves its outputs alone, so the 7
  // survives, while ListCACerts below overwrites it with 0.
  EXPECT_EQ(length, 7);  // not written
  api.ListCACerts(c.get(), &data, &length);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(data, nullptr);
}

}  // namespace
}  // namespace vellmark::test
