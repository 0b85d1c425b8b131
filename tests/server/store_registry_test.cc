// The store registry and its store modules in one process, on the
// server's trusted store with real certificates made for the test: the
// registry's own rules (handles, lookups, CA list order, login, launches),
// the store's verdicts as AddCert reports them, and certificates that are
// no DER.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "common/vellmark_paths.h"
#include "contract/exceptions.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "server/store_registry.h"
#include "server/trusted_certificate_store.h"
#include "server/vellmark_service.h"
#include "tests/common/files.h"
#include "tests/common/test_certificates.h"
#include "tests/common/x509_environment.h"
#include "toolkit/x509/store/cert_status.h"

namespace vellmark {
namespace {

using platform::Utf8ToUtf16;

// Runs while static objects are initialised, before the tests start. GoogleTest takes ownership of
// the environment and deletes it, so nothing here may do so.
const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new halvex::test::X509Environment);

// A store file holding "bad" fails to load; any other is taken as empty.
class MarkedStore : public TrustedCertificateStore {
 public:
  // Does not call the base class, so the content of a store file never matters beyond the word
  // "bad". A missing file reads as empty text and therefore loads as well, which is what lets a
  // new folder open.
  void LoadFromFile(const std::string& file) override {
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    if (text == "bad") throw halvex::Exception("store file failed its check");
  }
};

// A real certificate for each name, the same one every time: names
// starting with 'C' are CAs.
std::string Der(const std::string& name) {
  // A polynomial hash that wraps at 32 bits. "E-0" gives (69 * 131 + 45) * 131 + 48 = 1190052 and
  // "E-1" gives 1190053, so names differing in the last letter get different certificates.
  std::uint32_t seed = 0;
  for (char c : name) seed = seed * 131 + static_cast<unsigned char>(c);
  return halvex::test::TestCertificate(seed, 0, name[0] == 'C');
}

std::string StoreFixture(const std::string& name) {
  return halvex::test::ReadFile(halvex::test::FixturePath("x509/store/" + name + ".der"));
}

class StoreRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vellmark-stores-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = std::string(pattern) + "/";
    ::setenv("XDG_CONFIG_HOME", (root_ + "config").c_str(), 1);
    stores_ = std::make_unique<StoreRegistry>([] { return std::make_unique<MarkedStore>(); },
                                              [this](const std::u16string& folder) {
                                                // Both lambdas stand in for the outside world: no
                                                // manager program is started, the folder is only
                                                // noted. started_ is read at each launch, so a test
                                                // can change the launcher's answer halfway through.
                                                launches_.push_back(folder);
                                                return started_;
                                              });
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  std::u16string Folder(const std::string& name) {
    std::filesystem::create_directories(root_ + name);
    return Utf8ToUtf16(root_ + name + "/");
  }
  void Register(const std::u16string& folder, const std::u16string& name) {
    platform::Registry::ForCurrentUser().WriteValue(TCvVellmarkPaths::kStoresKey, folder, name,
                                                    platform::Registry::Overwrite::Yes);
  }

  std::string root_;
  std::vector<std::u16string> launches_;
  // Empty unless a test sets it, which the store takes as a failed start.
  std::optional<platform::ProcessIdentity> started_;  // what the launcher reports
  // Declared last and so destroyed first, while the members its launcher refers to still exist.
  std::unique_ptr<StoreRegistry> stores_;
};

// "Bad" is registered between the two good stores, but its file fails to load. It is skipped
// without leaving a gap, so A gets handle 1 and not 2.
TEST_F(StoreRegistryTest, RegisteredStoresTakeHandlesInRegistryOrder) {
  std::u16string b = Folder("b"), bad = Folder("bad"), a = Folder("a");
  std::ofstream(platform::Utf16ToUtf8(bad) + "User.scl") << "bad";
  Register(b, u"B");
  Register(bad, u"Bad");
  Register(a, u"A");
  stores_->LoadStores();
  ASSERT_EQ(stores_->Count(), 2u);
  EXPECT_EQ(stores_->StoreByHandle(0)->StoreName(), u"B");
  EXPECT_EQ(stores_->StoreByHandle(1)->StoreName(), u"A");
  EXPECT_EQ(stores_->StoreByHandle(2), nullptr);
  EXPECT_EQ(stores_->StoreByHandle(-1), nullptr);
  EXPECT_EQ(stores_->CreateStore(u"Bad", bad), nullptr);  // uses up no handle
  // The failed CreateStore gave back null, and the next store still gets 2, the first free handle.
  EXPECT_EQ(stores_->FindOrCreateStore(u"C", Folder("c"))->Handle(), 2);
}

// Both name and folder must match, and an empty folder in the request matches any. Names are
// compared with their case, so "main" finds neither "Main" and a third store is made.
TEST_F(StoreRegistryTest, FindOrCreateStoreMatchesExactlyNewestFirst) {
  std::u16string f1 = Folder("one"), f2 = Folder("two");
  TStoreModule* old_main = stores_->FindOrCreateStore(u"Main", f1);
  TStoreModule* new_main = stores_->FindOrCreateStore(u"Main", f2);
  EXPECT_NE(old_main, new_main);
  EXPECT_EQ(stores_->FindOrCreateStore(u"Main", f1), old_main);
  EXPECT_EQ(stores_->FindOrCreateStore(u"Main", u""), new_main);  // any folder: the newest
  TStoreModule* lower = stores_->FindOrCreateStore(u"main", u"");
  EXPECT_NE(lower, old_main);
  EXPECT_NE(lower, new_main);
  EXPECT_EQ(lower->StorePath(), u"");
  // With no folder, the store file is a bare name, relative to the working directory.
  EXPECT_EQ(lower->StoreFileName(), "User.scl");
  EXPECT_EQ(stores_->Count(), 3u);
}

// The second store is filled before the first, yet C-one is listed first: the order follows the
// creation of the stores, not the time a certificate was added. E-one and E-two are no CAs and are
// left out.
TEST_F(StoreRegistryTest, CACertificatesComeOldestStoreFirstInIndexOrder) {
  TStoreModule* s1 = stores_->FindOrCreateStore(u"S1", Folder("s1"));
  TStoreModule* s2 = stores_->FindOrCreateStore(u"S2", Folder("s2"));
  s2->AddCert(Der("C-two"));
  s2->AddCert(Der("E-two"));
  s1->AddCert(Der("E-one"));
  s1->AddCert(Der("C-one"));
  std::string list;
  stores_->ListAllCACerts(list);
  EXPECT_EQ(list, Der("C-one") + Der("C-two"));
}

TEST_F(StoreRegistryTest, QueriesAndManagerLaunches) {
  std::u16string folder = Folder("q");
  TVellmarkSrvc service(*stores_);
  ASSERT_EQ(service.SetStore(u"Q", folder), 0);
  EXPECT_EQ(service.AddCert(0, Der("E-0")), halvex::crcOK);
  service.AddCert(0, Der("E-1"));
  EXPECT_TRUE(service.FindCert(Der("E-1")));
  EXPECT_TRUE(launches_.empty());  // logged in
  // The index found last is handed out once: E-1 was added second and so has index 1, and asking
  // again gives -1.
  EXPECT_EQ(service.ActivateQuery(0), 1);
  EXPECT_EQ(service.ActivateQuery(0), -1);
  service.CloseStore(0);
  // Nobody is logged in from here on. A find now starts the manager if the index is above 0, so
  // E-0 starts nothing and E-1 does.
  EXPECT_TRUE(service.FindCert(Der("E-0")));
  EXPECT_TRUE(launches_.empty());  // index 0
  EXPECT_TRUE(service.FindCert(Der("E-1")));
  ASSERT_EQ(launches_.size(), 1u);
  EXPECT_EQ(launches_[0], folder);
  // A miss leaves the remembered index alone, which is why the next query still gets 1.
  EXPECT_FALSE(service.FindCert(Der("E-9")));
  EXPECT_EQ(service.ActivateQuery(0), 1);  // the last FindCert that found one
  // Opening from the menu starts the manager too and leaves index 0 for it to ask for, where an
  // ordinary repeat would give -1.
  stores_->StoreByHandle(0)->ActivateFromMenu();
  EXPECT_EQ(launches_.size(), 2u);
  EXPECT_EQ(service.ActivateQuery(0), 0);
  EXPECT_THROW(service.FindCert("not DER"), halvex::Exception);
}

TEST_F(StoreRegistryTest, ManagerIsNotStartedAgainWhileTheOneStartedRuns) {
  TVellmarkSrvc service(*stores_);
  ASSERT_EQ(service.SetStore(u"M", Folder("m")), 0);
  service.AddCert(0, Der("E-0"));
  service.AddCert(0, Der("E-1"));
  service.CloseStore(0);
  // The test's own process is used because it is sure to be running for as long as the test looks.
  started_ = platform::CurrentProcess();  // a manager that keeps running
  // E-1 has index 1, so each of these finds would start a manager if none were running. Only the
  // first does.
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(service.FindCert(Der("E-1")));
  stores_->StoreByHandle(0)->ActivateFromMenu();
  EXPECT_EQ(launches_.size(), 1u);
  started_ = std::nullopt;  // a start that failed: the next query tries again
  // Needs a store of its own, since M still remembers a running manager. M's manager does not hold
  // N back, and each of the two timer calls tries a start, so the count goes from 1 to 3.
  TStoreModule* other = stores_->FindOrCreateStore(u"N", Folder("n"));
  other->LaunchTimerTimer();
  other->LaunchTimerTimer();
  EXPECT_EQ(launches_.size(), 3u);
}

TEST_F(StoreRegistryTest, RequestsToAStoreNameReachEveryStoreOfThatName) {
  // A request sent before the CA store is opened waits at a module with
  // no folder; the signer then logs in to the store in its folder.
  TVellmarkSrvc service(*stores_);
  std::optional<Binary> answer;
  // SignCertReq blocks until an answer comes, so it needs its own thread. The answer may be read
  // only after the join.
  std::thread requester([&] { answer = service.SignCertReq(u"CA", Der("req")); });
  while (stores_->Count() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  std::int32_t signer = service.SetStore(u"CA", Folder("ca"));
  EXPECT_NE(signer, 0);  // a store of its own, besides the one without a folder
  Binary request;
  // The time limit turns a request that never reaches the signer into a failed expectation instead
  // of a test that hangs.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!service.CheckSignCertReq(signer, request) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // The request is still empty if the time ran out. The answer then goes to handle 0, the module
  // made by the requester's call, so that the join below returns.
  service.SignedCertReq(request.empty() ? 0 : signer, Der("cert"));  // releases the waiter anyway
  requester.join();
  EXPECT_EQ(request, Der("req"));
  EXPECT_EQ(answer, Der("cert"));
  Binary none;
  EXPECT_FALSE(service.CheckSignCertReq(stores_->FindOrCreateStore(u"Other", u"")->Handle(), none));
}

TEST_F(StoreRegistryTest, LoginReloadFailureLeavesNoLockFile) {
  std::u16string folder = Folder("r");
  TVellmarkSrvc service(*stores_);
  ASSERT_EQ(service.SetStore(u"R", folder), 0);
  service.CloseStore(0);
  // The store is already loaded at this point, so the bad file can only be noticed when the second
  // login reads it again.
  std::ofstream(platform::Utf16ToUtf8(folder) + "User.scl") << "bad";
  EXPECT_THROW(service.SetStore(u"R", folder), halvex::Exception);
  // A lock left here would make later logins fail as already logged in.
  EXPECT_FALSE(TCvVellmarkPaths::LockExists(folder));
}

TEST_F(StoreRegistryTest, RefusedOrAbsentCertificatesChangeNothing) {
  TStoreModule* m = stores_->FindOrCreateStore(u"S", Folder("s"));
  m->AddCert(Der("E-a"));
  // Removing a certificate the store does not hold is silent and leaves the others in place.
  m->RemoveCert(Der("E-zz"));
  // The header promises five bytes of content, but only two follow.
  EXPECT_THROW(m->AddCert("\x30\x05xx"), halvex::Exception);  // length beyond the data
  EXPECT_TRUE(m->HasCert(Der("E-a")));
  m->RemoveCert(Der("E-a"));
  EXPECT_FALSE(m->HasCert(Der("E-a")));
}

TEST_F(StoreRegistryTest, AddCertGivesTheStoresVerdictOnRealChains) {
  TStoreModule* m = stores_->FindOrCreateStore(u"S", Folder("s"));
  // The order matters: the cases share one store, and a certificate can only be verified under one
  // added before it, as rsa_ca1 is under rsa_root.
  const struct {
    const char* cert;
    halvex::TCertStatusCode status;
  } cases[] = {
      {"rsa_root", halvex::crcOK},  // explicit trust: an anchor
      {"rsa_ca1", halvex::crcOK},   // verified under rsa_root
      {"rsa_leaf2", halvex::crcOK},
      {"rsa_leaf2", halvex::crcOK},  // held already
      {"bad_sig_leaf", halvex::crcInvalidSignature},
      {"critical_leaf", halvex::crcUnsupportedExtension},
      {"small_leaf", halvex::crcOK},  // every key size is taken
  };
  for (const auto& c : cases) EXPECT_EQ(m->AddCert(StoreFixture(c.cert)), c.status) << c.cert;
  // A verdict other than crcOK also means that the certificate was not kept.
  EXPECT_FALSE(m->HasCert(StoreFixture("bad_sig_leaf")));
  EXPECT_TRUE(m->HasCert(StoreFixture("rsa_leaf2")));
  std::string list;
  stores_->ListAllCACerts(list);
  EXPECT_EQ(list, StoreFixture("rsa_root") + StoreFixture("rsa_ca1"));
  // Removing a CA takes it off the CA list but does not make the store check or drop the
  // certificates it already holds.
  m->RemoveCert(StoreFixture("rsa_ca1"));
  list.clear();
  stores_->ListAllCACerts(list);
  EXPECT_EQ(list, StoreFixture("rsa_root"));
  EXPECT_TRUE(m->HasCert(StoreFixture("rsa_leaf2"))) << "what was verified stays";
}

// A certificate must be exactly one element: tag, length in its shortest form, and as many bytes
// as the length says, with nothing after them. The content is not looked at, so an empty sequence
// and a plain octet string pass.
TEST(DecodeCertificate, TakesOneDerElementAndRefusesTheRest) {
  // The first string is given its size because it ends in a zero byte, which would otherwise cut
  // it short. The third has 128 bytes of content, the smallest size that needs the long form of
  // the length (81 80).
  const std::string good[] = {std::string("\x30\x00", 2), "\x04\x01x",
                              "\x04\x81\x80" + std::string(128, 'a'), StoreFixture("rsa_root")};
  for (const auto& g : good) EXPECT_NO_THROW(DecodeCertificate(g));
  // 30 02 x is one byte short and 30 01 xy has one too many. 30 81 05 uses the long form for a
  // length that fits the short one. Its digits stand in a separate literal, since they would
  // otherwise be read as part of the hex escape. 1f 81 starts a tag of several bytes and ends
  // before the tag does.
  const std::string bad[] = {"",
                             "\x30",
                             "\x30\x02x",
                             "\x30\x01xy",
                             "\x30\x81\x05"
                             "12345",
                             "\x30\x82\x00\x80" + std::string(128, 'a'),
                             "\x1f\x81",
                             "\x30\x85\x01\x00\x00\x00\x00",
                             StoreFixture("rsa_root") + "x"};
  // Reports the size, as the bytes themselves are not printable.
  for (const auto& b : bad) EXPECT_THROW(DecodeCertificate(b), halvex::Exception) << b.size();
}

}  // namespace
}  // namespace vellmark
