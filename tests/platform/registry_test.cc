// The registry file: its text form, registry order, atomic writes under
// the lock, and the rule that a file which cannot be parsed is never
// overwritten.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/registry.h"

namespace vellmark::platform {
namespace {

// Checks the registry through its API and through the raw text of its file, which lives in a fresh
// temporary directory for each test. Some tests write values and read them back; others put text
// in place with SetText, then compare Text() to see that a refused file is unchanged. The last
// forks several writers onto one file to test locking between processes. path_ points into a
// subdirectory that SetUp does not create, so a first write has to make it.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vellmark-registry-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    path_ = dir_ + "/sub/registry";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // A missing file also reads as an empty string.
  std::string Text() {
    std::ifstream in(path_);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  void SetText(const std::string& text) {
    std::filesystem::create_directories(dir_ + "/sub");
    std::ofstream(path_) << text;
  }

  std::string dir_, path_;
};

// In memory each pair of backslashes is one, so this path names four nested keys.
constexpr char kKey[] = "SOFTWARE\\Corvane\\HalvexII\\Vellmark";

TEST_F(RegistryTest, MissingFileIsAnEmptyRegistryAndReadingCreatesNothing) {
  Registry reg(path_);
  EXPECT_TRUE(reg.Values(kKey).empty());
  EXPECT_FALSE(reg.Value(kKey, u"x").has_value());
  EXPECT_FALSE(std::filesystem::exists(path_));
}

TEST_F(RegistryTest, ValuesKeepTheOrderTheyWereWritten) {
  Registry reg(path_);
  // This order is neither ascending nor descending, so sorting the names either way would be
  // noticed.
  for (const char16_t* name : {u"/z/", u"/a/", u"/m/"}) {
    reg.WriteValue(kKey, name, u"store", Registry::Overwrite::Yes);
  }
  reg.WriteValue(kKey, u"/a/", u"renamed", Registry::Overwrite::Yes);  // keeps its place
  // With Overwrite::No an existing value is kept and the call returns false; the data checked
  // below is still "store".
  EXPECT_FALSE(reg.WriteValue(kKey, u"/z/", u"other", Registry::Overwrite::No));
  auto values = reg.Values(kKey);
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(values[0].name, u"/z/");
  EXPECT_EQ(values[0].data, u"store");
  EXPECT_EQ(values[1].name, u"/a/");
  EXPECT_EQ(values[1].data, u"renamed");
  EXPECT_EQ(values[2].name, u"/m/");
  // Masking with perms::all compares all nine permission bits, so the created directory must be
  // 0700 exactly, with nothing for group or others.
  EXPECT_EQ(std::filesystem::status(dir_ + "/sub").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
}

TEST_F(RegistryTest, AwkwardTextRoundTrips) {
  Registry reg(path_);
  // Covers characters the file's own syntax uses, control characters, a surrogate pair, a lone
  // surrogate and an empty name. The length 5 counts "lone" plus the surrogate.
  const std::u16string names[] = {u"quote\" back\\slash",
                                  u"tab\tnew\nline",
                                  u"caf\u00e9 \U0001F512",
                                  std::u16string(u"lone\xDC00", 5),
                                  u"",
                                  u"=[x]"};
  // The data is the name plus "!", so a value stored under the wrong name would show.
  for (const auto& n : names) reg.WriteValue(kKey, n, n + u"!", Registry::Overwrite::Yes);
  // A second object has to get the values from the file, not from anything the first one keeps in
  // memory.
  Registry again(path_);
  for (const auto& n : names) EXPECT_EQ(again.Value(kKey, n), n + u"!");
}

TEST_F(RegistryTest, UnparseableFilesAreRefusedAndNeverOverwritten) {
  // These are C++ literals, so the file holds half the backslashes: the empty key name case is two
  // backslashes in a row between A and B.
  const char* bad_files[] = {
      "\"x\"=\"y\"\n",                       // value outside a key
      "[A\\B]\n\"x\"=\"y\n",                 // unterminated string
      "[A\\B]\n\"x\"=\"y\" junk\n",          // text after the value
      "[A\\B]\n\"x\"=\"\\q\"\n",             // unknown escape
      "[A\\B]\n\"x\"=\"1\"\n\"x\"=\"2\"\n",  // value repeated
      "[A\\B]\n[A\\B]\n",                    // key repeated
      "[A\\\\B]\n",                          // empty key name
      "[A\\B\n",                             // no ']'
      "garbage\n",
  };
  for (const char* text : bad_files) {
    SetText(text);
    Registry reg(path_);
    try {
      reg.Values(kKey);
      ADD_FAILURE() << "accepted: " << text;
    } catch (const ERegistryError& e) {
      // The message must give the file and a line number, so that a user can find the fault and
      // mend it by hand.
      EXPECT_NE(std::string(e.what()).find(path_ + ": line "), std::string::npos) << e.what();
    }
    // Treating an unreadable file as empty would replace its contents with this single value; the
    // write must throw and leave the text byte for byte.
    EXPECT_THROW(reg.WriteValue(kKey, u"n", u"d", Registry::Overwrite::Yes), ERegistryError);
    EXPECT_EQ(Text(), text);
  }
}

TEST_F(RegistryTest, CommentsBlankLinesAndCarriageReturnsAreAccepted) {
  SetText("; a comment\r\n\r\n[A\\B]\r\n\"x\"=\"y\"\r\n");
  // The expected data is "y" alone: the carriage return before the line end must not become part
  // of it.
  EXPECT_EQ(Registry(path_).Value("A\\B", u"x"), u"y");
}

TEST_F(RegistryTest, WritersInSeveralProcessesLoseNothing) {
  constexpr int kProcesses = 4, kWrites = 25;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    // Real processes are needed, because a lock held only inside one process would not keep these
    // writers apart.
    pid_t pid = ::fork();
    if (pid == 0) {
      Registry reg(path_);
      for (int i = 0; i < kWrites; ++i) {
        // Names such as "2-17" are unique across the children, so the final count must be 4 * 25 =
        // 100. A smaller count means that one writer replaced another's update.
        std::string name = std::to_string(p) + "-" + std::to_string(i);
        reg.WriteValue(kKey, std::u16string(name.begin(), name.end()), u"v",
                       Registry::Overwrite::No);
      }
      // Ends the child here. Returning would run TearDown in it and delete the directory the
      // others still write to.
      _exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(Registry(path_).Values(kKey).size(), static_cast<std::size_t>(kProcesses * kWrites));
  // No temporary file may remain beside the registry once the writers have finished.
  EXPECT_FALSE(std::filesystem::exists(path_ + ".tmp"));
}

}  // namespace
}  // namespace vellmark::platform
