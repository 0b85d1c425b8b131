// The Win32 side of the platform layer, under Wine: the registry of
// HKEY_CURRENT_USER with the key names the service uses, program start
// with each argument quoted by the command-line rules (read back by a
// stand-in program), the manager launch, lock files and processes.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "common/manager_launch.h"
#include "common/vellmark_paths.h"
#include "platform/file_lock.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/shell.h"
#include "platform/text.h"

namespace vellmark::platform {
namespace {

namespace fs = std::filesystem;

// A folder of its own holding a copy of the stand-in program, which
// writes what it was given to "arguments.txt" there.
class Recorder {
 public:
  Recorder() {
    // The process id separates test runs that overlap, and the counter separates recorders within
    // one run.
    dir_ = fs::temp_directory_path() / ("vellmark-win32-" + std::to_string(CurrentProcessId()) +
                                        "-" + std::to_string(counter_++));
    fs::create_directories(dir_);
    program_ = (dir_ / "Vellmark.exe").generic_string();
    // Process ids are reused, so a folder left by an earlier run may already hold a copy. Without
    // the overwrite option the copy would throw.
    fs::copy_file(VELLMARK_RECORDER_PATH, program_, fs::copy_options::overwrite_existing);
  }
  ~Recorder() {
    // A destructor must not throw, and Windows refuses to delete the file of a program that is
    // still running. The error_code overload turns that into an ignored result.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  const std::string& Program() const { return program_; }
  std::string Folder() const { return dir_.generic_string() + "/"; }

  // What the program wrote, once it has (a generous deadline: it only
  // catches a hang).
  std::string Recorded() const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      // The recorder writes to a temporary name and renames it at the end, so once this file can
      // be opened its content is complete. Binary mode keeps the bytes as written.
      std::ifstream in(dir_ / "arguments.txt", std::ios::binary);
      if (in) {
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // No expected record looks like this, so a program that never reported fails the caller's
    // comparison with a readable text.
    return "(nothing recorded)";
  }

 private:
  static inline int counter_ = 0;
  fs::path dir_;
  std::string program_;
};

// A registry root of this test's own under HKEY_CURRENT_USER.
std::string ScratchRoot(const char* name) {
  // Process id and tick count together give each run its own key, so values from an earlier run do
  // not disturb the checks for an empty key.
  return "SOFTWARE\\VellmarkTests\\" + std::to_string(CurrentProcessId()) + "-" +
         std::to_string(TickCount()) + "\\" + name;
}

TEST(Win32Registry, ValuesRoundTripUnderTheServiceKeys) {
  const std::string root = ScratchRoot("round-trip");
  Registry registry(root);
  const std::string stores = TCvVellmarkPaths::kStoresKey;
  // A key that nobody has written yet reads as empty or as no value, not as an error.
  EXPECT_TRUE(registry.Values(stores).empty());
  EXPECT_FALSE(registry.Value(stores, u"C:/stores/main/").has_value());

  const std::u16string folder = u"C:/stores/main/";
  // Accented and Chinese characters in both name and data would be damaged by a detour through a
  // narrow code page.
  const std::u16string other = u"C:/stores/\u00e9t\u00e9 \u4e2d/";
  EXPECT_TRUE(registry.WriteValue(stores, folder, u"Main", Registry::Overwrite::No));
  EXPECT_TRUE(registry.WriteValue(stores, other, u"\u00c9t\u00e9", Registry::Overwrite::No));
  EXPECT_TRUE(registry.WriteValue(stores, u"C:/empty/", u"", Registry::Overwrite::No));
  // Not overwritten unless asked.
  EXPECT_FALSE(registry.WriteValue(stores, folder, u"Changed", Registry::Overwrite::No));
  // The refused write must leave the old data in place as well as return false.
  EXPECT_EQ(registry.Value(stores, folder), u"Main");
  EXPECT_TRUE(registry.WriteValue(stores, folder, u"Renamed", Registry::Overwrite::Yes));

  // A second object reads what the system keeps.
  Registry again(root);
  EXPECT_EQ(again.Value(stores, folder), u"Renamed");
  EXPECT_EQ(again.Value(stores, other), u"\u00c9t\u00e9");
  // An empty string is a stored value, distinct from the missing value that Value reports as no
  // result.
  EXPECT_EQ(again.Value(stores, u"C:/empty/"), u"");
  std::vector<RegistryValue> values = again.Values(stores);
  // Four writes succeeded but only three names exist, since the overwrite replaced "Main" and did
  // not add an entry.
  ASSERT_EQ(values.size(), 3u);
  // Collected by name so that the check does not depend on the order in which the values are
  // listed.
  std::map<std::u16string, std::u16string> found;
  for (const RegistryValue& v : values) found[v.name] = v.data;
  EXPECT_EQ(found[folder], u"Renamed");
  EXPECT_EQ(found[u"C:/empty/"], u"");
  // Another key of the same root holds nothing of it.
  EXPECT_TRUE(again.Values(TCvVellmarkPaths::kAppKey).empty());
}

TEST(Win32Shell, EachArgumentArrivesVerbatim) {
  Recorder recorder;
  // Each argument meets a different quoting rule. A space or tab needs quotes around the whole,
  // and an inner quote needs a backslash. Backslashes before the closing quote must be doubled:
  // "ends with\" has to travel as "ends with\\" inside quotes, or the last backslash would escape
  // the closing quote and join the next argument on. In the server path, which needs no quotes,
  // backslashes stay single.
  const std::vector<std::string> arguments = {"C:\\a b\\\"q\" & del x %PATH% | User.pkr",
                                              "Uiulg",
                                              "",
                                              "ends with\\",
                                              "\\\\server\\share\\",
                                              "say \"hi\"\\",
                                              "tab\there"};
  ASSERT_TRUE(ShellOpen(recorder.Program(), arguments));
  // The recorder leaves its own name out of the count, so seven arguments give argc=7, and the
  // empty one still gets its "arg=" line.
  std::string expected = "argc=" + std::to_string(arguments.size()) + "\n";
  for (const std::string& a : arguments) expected += "arg=" + a + "\n";
  EXPECT_EQ(recorder.Recorded(), expected);
}

TEST(Win32Shell, MissingProgramsAndUnpassableArgumentsStartNothing) {
  Recorder recorder;
  EXPECT_FALSE(ShellOpen(recorder.Folder() + "missing.exe", {}));
  EXPECT_FALSE(ShellOpen("", {}));
  // A Windows command line ends at its first NUL, so this argument would arrive as "a". Refusing
  // the start is the only way not to alter it.
  EXPECT_FALSE(ShellOpen(recorder.Program(), {std::string("a\0b", 3)}));
}

TEST(Win32Shell, StartedProgramIsKnownUntilItEnds) {
  Recorder recorder;
  auto started = ShellStart(recorder.Program(), {"x"});
  ASSERT_TRUE(started.has_value());
  // The record appears just before the program returns from main, so at this point it may still be
  // running. The loop below waits for the actual end.
  EXPECT_EQ(recorder.Recorded(), "argc=1\narg=x\n");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (IsRunning(*started) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_FALSE(IsRunning(*started));
}

TEST(Win32ManagerLaunch, RecordedProgramGetsTheTwoArguments) {
  Recorder recorder;
  // LaunchManager is given no registry, so the program path goes to the current user's real key
  // and not to a scratch root.
  Registry::ForCurrentUser().WriteValue(TCvVellmarkPaths::kAppKey, u"Vellmark",
                                        Utf8ToUtf16(recorder.Program()), Registry::Overwrite::Yes);
  // The second folder holds no program. The record can therefore only come from the path in the
  // registry.
  ASSERT_TRUE(LaunchManager(u"C:/stores/main folder/", "C:/nowhere/"));
  EXPECT_EQ(recorder.Recorded(), "argc=2\narg=C:/stores/main folder/User.pkr\narg=Uiulg\n");
}

TEST(Win32Files, LockHasOneHolderAndItsTextStaysReadable) {
  Recorder scratch;
  const std::string path = scratch.Folder() + "VellmarkSrvNamedPipe.lock";
  {
    FileLock first(path, FileLock::Wait::TryOnce);
    ASSERT_TRUE(first.Locked());
    first.WriteContent("4242\n");
    // TryOnce matters here: a waiting attempt would never return, because the holder belongs to
    // this same thread.
    FileLock second(path, FileLock::Wait::TryOnce);
    EXPECT_FALSE(second.Locked());
    // Windows denies reads of an exclusively locked byte range through other handles, so the lock
    // must not cover the text in a way that hides it.
    EXPECT_EQ(ReadSmallFile(path, 64), "4242\n");
  }
  // This succeeds only because leaving the block above destroyed the first holder and released its
  // lock.
  FileLock after(path, FileLock::Wait::TryOnce);
  EXPECT_TRUE(after.Locked());
}

TEST(Win32Files, ExclusiveCreateHasOneWinnerAndNulIsRefused) {
  Recorder scratch;
  const std::string path = scratch.Folder() + "VellmarkLock";
  EXPECT_TRUE(CreateFileExclusive(path, "owner"));
  EXPECT_FALSE(CreateFileExclusive(path, "another"));
  // The loser must not touch the file: the winner's text is still there.
  EXPECT_EQ(ReadSmallFile(path, 64), "owner");
  EXPECT_TRUE(FileExists(path));
  EXPECT_TRUE(RemoveFile(path));
  EXPECT_FALSE(FileExists(path));
  // Creating with a NUL in the path throws, while asking whether such a file exists simply answers
  // no.
  EXPECT_THROW(CreateFileExclusive(std::string("a\0b", 3), ""), halvex::Exception);
  EXPECT_FALSE(FileExists(std::string("a\0b", 3)));
}

TEST(Win32Process, ModuleFolderAndIdentity) {
  // The address of a function selects the module that contains it. CurrentProcessId is linked into
  // the test program, so both lookups must agree.
  const std::string self = ModuleFileName(reinterpret_cast<const void*>(&CurrentProcessId));
  EXPECT_NE(self.find("platform_tests.exe"), std::string::npos) << self;
  EXPECT_EQ(self, ExecutableFileName());
  EXPECT_EQ(FolderOf("C:/a/b.exe"), "C:/a/");
  // Both separators are recognised, and the one found is kept as it was written.
  EXPECT_EQ(FolderOf("C:\\a\\b.exe"), "C:\\a\\");
  EXPECT_EQ(FolderOf("b.exe"), "");
  auto me = IdentifyProcess(CurrentProcessId());
  ASSERT_TRUE(me.has_value());
  // Looking up the own id must give the same identity as CurrentProcess, since identities are
  // compared to tell whether a program is still the same one.
  EXPECT_EQ(*me, CurrentProcess());
  EXPECT_TRUE(IsRunning(*me));
  EXPECT_FALSE(IdentifyProcess(0).has_value());
  const std::string cwd = WorkingDirectory();
  ASSERT_FALSE(cwd.empty());
  EXPECT_EQ(cwd.back(), '/');
}

}  // namespace
}  // namespace vellmark::platform
