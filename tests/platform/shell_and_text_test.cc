// Program start without a shell, and the UTF-16/UTF-8 conversions.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/process.h"
#include "platform/shell.h"
#include "platform/text.h"
#include "platform/user_dirs.h"

namespace vellmark::platform {
namespace {

TEST(ShellOpen, PassesEachArgumentVerbatimWithoutAShell) {
  char pattern[] = "/tmp/vellmark-shell-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  std::string dir = pattern;
  std::string script = dir + "/record";
  std::ofstream(script)
      << "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done > \"$(dirname \"$0\")/out\"\n";
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  std::vector<std::string> args = {"/a b/\"q\"; rm -rf x $(id) User.pkr", "Uiulg", ""};
  ASSERT_TRUE(ShellOpen(script, args));
  std::string out;
  for (int i = 0; i < 1000 && out.find("[]") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(dir + "/out");
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
  }
  EXPECT_EQ(out, "[/a b/\"q\"; rm -rf x $(id) User.pkr]\n[Uiulg]\n[]\n");
  EXPECT_FALSE(ShellOpen(dir + "/missing", {}));
  EXPECT_FALSE(ShellOpen("", {}));
  std::filesystem::remove_all(dir);
}

TEST(ShellOpen, ProgramStartsWithNoSignalBlocked) {
  char pattern[] = "/tmp/vellmark-shell-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  std::string dir = pattern;
  std::string script = dir + "/mask";
  // exec: grep reads its own mask (a shell may block signals around its forks).
  std::ofstream(script)
      << "#!/bin/sh\nexec grep SigBlk /proc/self/status > \"$(dirname \"$0\")/out\"\n";
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &block, &old);
  bool started = ShellOpen(script, {});
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  ASSERT_TRUE(started);
  std::string out;
  for (int i = 0; i < 1000 && out.find('\n') == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(dir + "/out");
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
  }
  EXPECT_EQ(out, "SigBlk:\t0000000000000000\n");
  std::filesystem::remove_all(dir);
}

TEST(Text, ConversionsRoundTripIncludingLoneSurrogates) {
  const std::u16string cases[] = {u"",
                                  u"plain",
                                  u"caf\u00e9",
                                  u"\U0001F512 lock",
                                  std::u16string(u"\xD800", 1),
                                  std::u16string(u"a\xDFFFz", 3)};
  for (const auto& c : cases) EXPECT_EQ(Utf8ToUtf16(Utf16ToUtf8(c)), c);
  EXPECT_EQ(Utf16ToUtf8(u"caf\u00e9"), "caf\xc3\xa9");
  EXPECT_EQ(Utf16ToUtf8(u"\U0001F512"), "\xf0\x9f\x94\x92");
}

TEST(Text, InvalidUtf8BecomesReplacementCharacters) {
  EXPECT_EQ(Utf8ToUtf16("a\xff"
                        "b"),
            u"a\uFFFDb");
  EXPECT_EQ(Utf8ToUtf16("\xc0\x80"), u"\uFFFD\uFFFD");  // overlong
  EXPECT_EQ(Utf8ToUtf16("\xe2\x82"), u"\uFFFD\uFFFD");  // truncated
}

TEST(Process, FolderAndExistence) {
  EXPECT_EQ(FolderOf("/usr/bin/VellmarkSrv"), "/usr/bin/");
  EXPECT_EQ(FolderOf("VellmarkSrv"), "");
  EXPECT_TRUE(FileExists(ExecutableFileName()));
  EXPECT_FALSE(FileExists(""));
  EXPECT_EQ(FolderOf(ModuleFileName(reinterpret_cast<const void*>(&FolderOf))),
            FolderOf(ExecutableFileName()));
}

}  // namespace
}  // namespace vellmark::platform

namespace vellmark::platform {
namespace {

TEST(UserDirs, EnvironmentFirstThenPrivateFallbacks) {
  std::string saved_runtime = std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "";
  ::setenv("XDG_RUNTIME_DIR", "/run/test-user", 1);
  ::setenv("XDG_CONFIG_HOME", "/cfg/x", 1);
  EXPECT_EQ(RuntimeDirectory(), "/run/test-user/");
  EXPECT_EQ(ConfigDirectory(), "/cfg/x/");
  ::setenv("XDG_RUNTIME_DIR", "relative/not/used", 1);  // only absolute paths count
  ::unsetenv("XDG_CONFIG_HOME");
  ::setenv("HOME", "/home/ann", 1);
  EXPECT_EQ(ConfigDirectory(), "/home/ann/.config/");
  std::string fallback = RuntimeDirectory();
  EXPECT_EQ(fallback, "/tmp/vellmark-" + std::to_string(::getuid()) + "/");
  struct stat st {};
  ASSERT_EQ(::stat(fallback.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  if (saved_runtime.empty()) {
    ::unsetenv("XDG_RUNTIME_DIR");
  } else {
    ::setenv("XDG_RUNTIME_DIR", saved_runtime.c_str(), 1);
  }
}

}  // namespace
}  // namespace vellmark::platform
