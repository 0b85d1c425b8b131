// Installation paths and lock files (TCvVellmarkPaths) over a private
// registry file, and the seed service's answers before and after its
// source exists.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/vellmark_paths.h"
#include "platform/registry.h"
#include "platform/remote_exception.h"
#include "platform/text.h"
#include "server/yarrow_service.h"

namespace vellmark {
namespace {

class PathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp puts the real name in place of the X characters.
    char pattern[] = "/tmp/vellmark-paths-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = std::string(pattern) + "/";
    ::setenv("XDG_CONFIG_HOME", (root_ + "config").c_str(), 1);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  void Register(const std::u16string& folder, const std::u16string& name) {
    // The folder is the value's name and the store name is its data, so two folders can carry the
    // same store name.
    platform::Registry::ForCurrentUser().WriteValue(TCvVellmarkPaths::kStoresKey, folder, name,
                                                    platform::Registry::Overwrite::Yes);
  }
  std::string root_;
};

// Covers two readers of the same key that differ in three ways. GetStorePaths appends to what it
// is given, so "kept" stays in front, and it lists every folder, even the empty one.
// GetStoreMenuList drops the earlier content, merges equal names and leaves out the entry with no
// folder, so four registrations give two menu lines.
TEST_F(PathsTest, StoreListsFollowRegistryOrder) {
  Register(u"/s/b/", u"B");
  Register(u"/s/a/", u"A");
  Register(u"/s/b2/", u"B");  // a name seen twice keeps the folder read last
  Register(u"", u"Nameless");
  std::vector<std::u16string> folders = {u"kept"};
  TCvVellmarkPaths::GetStorePaths(folders);
  EXPECT_EQ(folders, (std::vector<std::u16string>{u"kept", u"/s/b/", u"/s/a/", u"/s/b2/", u""}));
  EXPECT_EQ(TCvVellmarkPaths::ReadStoreName(u"/s/a/"), u"A");
  EXPECT_EQ(TCvVellmarkPaths::ReadStoreName(u"/none/"), u"");
  std::vector<std::pair<std::u16string, std::u16string>> menu = {{u"old", u"x"}};
  TCvVellmarkPaths::GetStoreMenuList(menu);
  ASSERT_EQ(menu.size(), 2u);
  // B keeps the place of its first registration but points to the folder of its second.
  EXPECT_EQ(menu[0], (std::pair<std::u16string, std::u16string>{u"B", u"/s/b2/"}));
  EXPECT_EQ(menu[1], (std::pair<std::u16string, std::u16string>{u"A", u"/s/a/"}));
}

TEST_F(PathsTest, UnreadableRegistryGivesEmptyResultsAndReportsTheFile) {
  std::filesystem::create_directories(root_ + "config/vellmark");
  std::ofstream(root_ + "config/vellmark/registry") << "junk\n";
  std::string reported;
  // The sink holds a reference to the local string, so it has to be taken out again before the
  // test returns.
  TCvVellmarkPaths::SetErrorSink([&](const std::string& e) { reported = e; });
  EXPECT_FALSE(TCvVellmarkPaths::OpenStoresKey());
  EXPECT_NE(reported.find(root_ + "config/vellmark/registry"), std::string::npos);
  std::vector<std::u16string> folders = {u"kept"};
  TCvVellmarkPaths::GetStorePaths(folders);
  EXPECT_EQ(folders.size(), 1u);
  EXPECT_EQ(TCvVellmarkPaths::GetServerPath(), "");
  TCvVellmarkPaths::SetServerPath("/usr/bin/VellmarkSrv");  // does nothing
  TCvVellmarkPaths::SetErrorSink(nullptr);
  // The file is read back to show that SetServerPath did not replace a registry it could not
  // parse: the user's damaged file stays as it was.
  std::ifstream in(root_ + "config/vellmark/registry");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, "junk\n");
}

TEST_F(PathsTest, LockFiles) {
  std::u16string folder = platform::Utf8ToUtf16(root_);
  // The lock name is the folder text with "VellmarkLock" put straight after it, so the folder must
  // bring its own separator.
  std::string lock = root_ + "VellmarkLock";
  EXPECT_FALSE(TCvVellmarkPaths::LockExists(folder));
  std::ofstream(lock) << "old content";
  TCvVellmarkPaths::CreateLock(folder);  // empties an existing one
  EXPECT_EQ(std::filesystem::file_size(lock), 0u);
  EXPECT_TRUE(TCvVellmarkPaths::LockExists(folder));
  TCvVellmarkPaths::DeleteLock(folder);
  EXPECT_FALSE(TCvVellmarkPaths::LockExists(folder));
  TCvVellmarkPaths::DeleteLock(folder);  // missing: silent
  // A missing folder is an error; CreateLock does not make it.
  EXPECT_THROW(TCvVellmarkPaths::CreateLock(folder + u"missing/"), halvex::Exception);
  EXPECT_EQ(TCvVellmarkPaths::LockFileName(u""), "VellmarkLock");
}

// Records what reaches it and answers with a recognisable seed.
class RecordingSource : public SeedSource {
 public:
  void Accumulate(std::string_view seed) override { inputs.emplace_back(seed); }
  void GetSeed(std::string& seed) override { seed.assign(kSeedSize, '\x5A'); }
  std::vector<std::string> inputs;
};

TEST(SeedService, CallsBeforeTheSourceExistsFail) {
  // A null source stands for the time before the seed source has been made.
  TYarrow early(nullptr);
  Binary seed;
  EXPECT_THROW(early.GetSeed(seed), platform::EROException);
  EXPECT_THROW(early.Accumulate("x"), platform::EROException);
  RecordingSource source;
  TYarrow ready(&source);
  ready.GetSeed(seed);
  EXPECT_EQ(seed, std::string(kSeedSize, '\x5A'));
  ready.Accumulate("");
  // One empty string, not an empty list: empty input is still passed on to the source.
  EXPECT_EQ(source.inputs, std::vector<std::string>{""});
}

}  // namespace
}  // namespace vellmark
