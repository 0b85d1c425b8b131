// Logins and their lock files in one process: one winner per folder
// whatever its name or spelling, nothing left by a store that fails to
// open, locks left by a server that has gone, logins that end with their
// connection, and the folders a client may name.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "common/login_lock.h"
#include "common/vellmark_paths.h"
#include "contract/exceptions.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "server/store_folder.h"
#include "server/store_registry.h"
#include "server/trusted_certificate_store.h"
#include "server/vellmark_service.h"

namespace vellmark {
namespace {

using platform::Utf8ToUtf16;

// A server process that has gone: this process's id with a start time it
// never had.
TLoginOwner GoneServer() {
  return TLoginOwner{{platform::CurrentProcessId(), platform::CurrentProcess().start + 1}, 7, 3};
}

class LoginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vellmark-login-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = std::string(pattern) + "/";
    ::setenv("XDG_CONFIG_HOME", (root_ + "config").c_str(), 1);
    stores_ = std::make_unique<StoreRegistry>(TrustedCertificateStore::Factory(), ManagerLauncher(),
                                              [this](const std::string& l) { log_ += l + "\n"; });
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  std::u16string Folder(const std::string& name) {
    std::filesystem::create_directories(root_ + name);
    return Utf8ToUtf16(root_ + name + "/");
  }
  std::string LockOf(const std::u16string& folder) {
    return TCvVellmarkPaths::LockFileName(folder);
  }

  std::string root_, log_;
  std::unique_ptr<StoreRegistry> stores_;
};

TEST_F(LoginTest, OneFolderHasOneLoginWhateverItsNameOrSpelling) {
  std::u16string folder = Folder("x");
  TVellmarkSrvc service(*stores_);
  ASSERT_EQ(service.SetStore(u"A", folder), 0);
  std::u16string spellings[] = {folder + u"/", folder + u"./",
                                folder.substr(0, 5) + u"/" + folder.substr(5)};
  for (const auto& other : spellings) {
    EXPECT_THROW(service.SetStore(u"A", other), EAlreadyLoggedIn) << platform::Utf16ToUtf8(other);
  }
  EXPECT_EQ(stores_->Count(), 1u);  // the spellings found the same store
  // Another name for the folder is another store, but not another login.
  EXPECT_THROW(service.SetStore(u"B", folder), EAlreadyLoggedIn);
  service.CloseStore(0);
  EXPECT_EQ(service.SetStore(u"A", folder + u"/"), 0);
  // A folder without its last separator names other files.
  EXPECT_NE(FolderKey(u"/a/b"), FolderKey(u"/a/b/"));
  EXPECT_EQ(FolderKey(u"/a//./b/"), u"/a/b/");
  EXPECT_EQ(FolderKey(u""), u"");
}

TEST_F(LoginTest, StoreThatCannotBeOpenedLeavesNothingBehind) {
  TVellmarkSrvc service(*stores_);
  struct Case {
    std::u16string folder;
    const char* expected;
  };
  const Case refused[] = {
      {Utf8ToUtf16(root_ + "missing/"), "Cannot create file"},
      {u"relative/store/", "is not an absolute path"},
      {Folder("nul") + std::u16string(u"my-cert.der\0", 12), "control character"},
      {Folder("nl") + u"\n", "control character"},
  };
  for (const Case& c : refused) {
    try {
      service.SetStore(u"S", c.folder);
      ADD_FAILURE() << "opened " << platform::Utf16ToUtf8(c.folder);
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
    }
  }
  EXPECT_THROW(service.SetStore(u"S", u"relative/"), EInvalidStorePath);
  EXPECT_EQ(stores_->Count(), 0u);
  EXPECT_FALSE(platform::FileExists(root_ + "nul/my-cert.derVellmarkLock"));
  EXPECT_EQ(service.SetStore(u"S", Folder("good")), 0);  // no handle was used up
}

TEST_F(LoginTest, LockOfAServerThatHasGoneIsClearedLockOfOthersIsNot) {
  std::u16string gone = Folder("gone"), alive = Folder("alive"), foreign = Folder("foreign");
  ASSERT_TRUE(LoginLock::Create(gone, GoneServer()));
  ASSERT_TRUE(LoginLock::Create(alive, TLoginOwner::Here(42, 9)));
  std::ofstream(LockOf(foreign)) << "";  // made by the manager program or by hand
  platform::Registry::ForCurrentUser().WriteValue(TCvVellmarkPaths::kStoresKey, gone, u"Gone",
                                                  platform::Registry::Overwrite::Yes);
  stores_->LoadStores();  // at start-up, registered stores are checked
  EXPECT_FALSE(platform::FileExists(LockOf(gone)));
  EXPECT_NE(log_.find("removed the lock file " + LockOf(gone)), std::string::npos) << log_;
  TVellmarkSrvc service(*stores_);
  EXPECT_THROW(service.SetStore(u"Alive", alive), EAlreadyLoggedIn);
  EXPECT_THROW(service.SetStore(u"Foreign", foreign), EAlreadyLoggedIn);
  // An unregistered store is checked when someone logs in to it.
  std::u16string later = Folder("later");
  ASSERT_TRUE(LoginLock::Create(later, GoneServer()));
  EXPECT_GE(service.SetStore(u"Later", later), 0);
  auto owner = LoginLock::Owner(later);
  ASSERT_TRUE(owner.has_value());
  EXPECT_EQ(owner->server, platform::CurrentProcess());
}

TEST_F(LoginTest, LoginEndsWithItsConnectionUnlessItWasRenewed) {
  std::u16string folder = Folder("c");
  TStoreModule* m = stores_->FindOrCreateStore(u"C", folder);
  ASSERT_EQ(m->LogIn(TLoginOwner::Here(100, 5)), 0);
  EXPECT_TRUE(m->LoggedInThrough(5));
  EXPECT_FALSE(m->LoggedInThrough(6));
  m->EndLoginOf(6);  // not its connection
  EXPECT_TRUE(TCvVellmarkPaths::LockExists(folder));
  m->EndLoginOf(5);
  EXPECT_FALSE(TCvVellmarkPaths::LockExists(folder));
  EXPECT_FALSE(m->LoggedInThrough(5));
  // Logged out and in again through another connection: the first one's
  // end leaves the new login alone, and so does a lock made by others.
  ASSERT_EQ(m->LogIn(TLoginOwner::Here(100, 5)), 0);
  m->LogOut();
  ASSERT_EQ(m->LogIn(TLoginOwner::Here(101, 8)), 0);
  m->EndLoginOf(5);
  EXPECT_TRUE(m->LoggedInThrough(8));
  TCvVellmarkPaths::DeleteLock(folder);
  std::ofstream(LockOf(folder)) << "";
  m->EndLoginOf(8);
  EXPECT_TRUE(TCvVellmarkPaths::LockExists(folder));
}

TEST(LoginOwner, TextRoundTripsAndOtherTextIsNoOwner) {
  TLoginOwner owner{{1234, 987654321}, 55, 7};
  auto parsed = TLoginOwner::Parse(owner.Text());
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->server, owner.server);
  EXPECT_EQ(parsed->client_pid, 55);
  EXPECT_EQ(parsed->connection, 7u);
  for (const char* text : {"", "VellmarkSrv", "VellmarkSrv pid=1 start=2 client=3",
                           "VellmarkSrv pid=x start=2 client=3 connection=4",
                           "Other pid=1 start=2 client=3 connection=4"}) {
    EXPECT_FALSE(TLoginOwner::Parse(text).has_value()) << text;
  }
}

}  // namespace
}  // namespace vellmark
