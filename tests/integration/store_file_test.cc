// Stores on their signed store files, through the real server: a
// registered folder's "User.scl" opens at start-up, a folder without one
// opens empty; a reload that fails (a damaged or forged file) reaches the
// client with its text while the store keeps serving what it verified
// before, and a log-out whose reload fails still ends the login; two store
// modules on one folder reload at the same time.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "common/vellmark_paths.h"
#include "contract/exceptions.h"
#include "contract/proxies.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "tests/common/files.h"
#include "tests/integration/harness.h"

namespace vellmark::test {
namespace {

using platform::Utf8ToUtf16;

std::string StoreFixture(const std::string& name) {
  return halvex::test::ReadFile(halvex::test::FixturePath("x509/store_file/" + name));
}

// The message of what a call raises ("" when it raises nothing).
template <class Call>
std::string Raised(Call call) {
  try {
    call();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

class StoreFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    main = env.MakeFolder("main");
    empty = env.MakeFolder("empty");
    WriteFile(main + "User.scl", good);
    platform::Registry reg(env.RegistryFile());
    for (const auto& [folder, name] : {std::pair{main, u"Main"}, std::pair{empty, u"Empty"}})
      reg.WriteValue(TCvVellmarkPaths::kStoresKey, Utf8ToUtf16(folder), name,
                     platform::Registry::Overwrite::Yes);
    server = StartServer(env);
    channel.Open();
  }

  // The file's certificates are served: the leaf is found, the root is
  // the one CA listed (once per module that holds the file).
  void ExpectServingTheGoodFile(int modules = 1) {
    EXPECT_TRUE(service.FindCert(StoreFixture("leaf.der")));
    EXPECT_TRUE(service.FindCert(StoreFixture("ecdh_leaf.der")));
    std::string roots;
    for (int i = 0; i < modules; ++i) roots += StoreFixture("root.der");
    EXPECT_TRUE(service.ListCACerts() == roots);
  }

  TestEnvironment env;
  std::string main, empty;
  const std::string good = StoreFixture("openssl_rsa_sha256.scl");
  ChildProcess server;
  platform::PipeChannel channel{env.PipePath()};
  TVellmarkSrvc_Proxy service{channel};
};

TEST_F(StoreFileTest, RegisteredFoldersOpenFromTheirFileOrEmpty) {
  ExpectServingTheGoodFile();
  EXPECT_EQ(service.SetStore(u"Main", Utf8ToUtf16(main)), 0);
  EXPECT_EQ(service.SetStore(u"Empty", Utf8ToUtf16(empty)), 1);
  EXPECT_FALSE(service.FindCert(StoreFixture("signer_rsa.der")));
  service.CloseStore(0);
  service.CloseStore(1);
  ExpectServingTheGoodFile();
}

TEST_F(StoreFileTest, AFailedReloadKeepsTheVerifiedContentsAndEndsTheLogin) {
  const std::u16string folder = Utf8ToUtf16(main);
  const std::string lock = main + "VellmarkLock";
  std::string forged = good;
  forged[good.size() - 9] = char(forged[good.size() - 9] ^ 0x20);
  const struct {
    const char* what;
    std::string bytes;
    const char* text;
  } cases[] = {{"signature flipped", forged, "Invalid format / No valid signature"},
               {"wrong signer", StoreFixture("openssl_wrong_signer.scl"),
                "Invalid format / No valid signature"},
               {"half written", good.substr(0, good.size() / 2), "Invalid store image: "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(service.SetStore(u"Main", folder), 0);
    WriteFile(main + "User.scl", c.bytes);
    // Log-out reloads: the failure reaches the client, the lock goes.
    EXPECT_NE(Raised([&] { service.CloseStore(0); }).find(c.text), std::string::npos);
    EXPECT_FALSE(Exists(lock));
    ExpectServingTheGoodFile();
    // Log-in reloads: refused with the text, no lock left, contents kept.
    EXPECT_NE(Raised([&] { service.SetStore(u"Main", folder); }).find(c.text), std::string::npos);
    EXPECT_FALSE(Exists(lock));
    ExpectServingTheGoodFile();
    WriteFile(main + "User.scl", good);
  }
  // A good file again: the login works and the store reloads.
  WriteFile(main + "User.scl", StoreFixture("openssl_minimal.scl"));
  ASSERT_EQ(service.SetStore(u"Main", folder), 0);
  EXPECT_FALSE(service.FindCert(StoreFixture("leaf.der")));
  EXPECT_TRUE(service.ListCACerts() == StoreFixture("root.der"));
  service.CloseStore(0);
}

// Two modules (two store names) on one folder log in and out at once from
// two connections: every reload opens the file while the other may hold
// it; each call either logs in, finds the other logged in, or logs out.
TEST_F(StoreFileTest, TwoModulesOnOneFolderReloadAtOnce) {
  const std::u16string folder = Utf8ToUtf16(main);
  // The second module's handle.
  EXPECT_EQ(service.SetStore(u"Main Too", folder), 2);
  service.CloseStore(2);
  std::atomic<int> logins{0}, failures{0};
  std::string failure;
  std::mutex failure_lock;
  const auto worker = [&](const std::u16string& name, std::int32_t handle) {
    platform::PipeChannel own{env.PipePath()};
    own.Open();
    TVellmarkSrvc_Proxy proxy{own};
    for (int i = 0; i < 40; ++i) {
      try {
        proxy.SetStore(name, folder);
        ++logins;
        proxy.CloseStore(handle);
      } catch (const EAlreadyLoggedIn&) {
      } catch (const std::exception& e) {
        ++failures;
        std::lock_guard<std::mutex> guard(failure_lock);
        failure = e.what();
      }
    }
  };
  std::thread first(worker, u"Main", 0), second(worker, u"Main Too", 2);
  first.join();
  second.join();
  EXPECT_EQ(failures.load(), 0) << failure;
  EXPECT_GT(logins.load(), 0);
  EXPECT_FALSE(Exists(main + "VellmarkLock"));
  ExpectServingTheGoodFile(2);
}

}  // namespace
}  // namespace vellmark::test
