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

// Checks the platform layer against the real system: small shell scripts are written into fresh
// folders under /tmp, started through ShellOpen, and judged by the file they leave behind. A
// successful start says nothing about the program having finished, so those tests poll for its
// output for a bounded time. The text and path tests compare fixed inputs with exact results. The
// user-folder tests change environment variables of the whole process, which later calls in the
// same process see, and put XDG_RUNTIME_DIR back at their end.
TEST(ShellOpen, PassesEachArgumentVerbatimWithoutAShell) {
  char pattern[] = "/tmp/vellmark-shell-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  std::string dir = pattern;
  std::string script = dir + "/record";
  std::ofstream(script)
      << "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done > \"$(dirname \"$0\")/out\"\n";
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  // A shell would act on the quotes, the semicolon and $(id) here, so any pass through one changes
  // the output. The empty last argument checks that empty ones are not dropped.
  std::vector<std::string> args = {"/a b/\"q\"; rm -rf x $(id) User.pkr", "Uiulg", ""};
  ASSERT_TRUE(ShellOpen(script, args));
  std::string out;
  // "[]" is the line of the last argument, so finding it means the script has written everything.
  // The output file exists, empty or partial, before that. The limit is 1000 waits of 10 ms, about
  // ten seconds.
  for (int i = 0; i < 1000 && out.find("[]") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(dir + "/out");
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
  }
  EXPECT_EQ(out, "[/a b/\"q\"; rm -rf x $(id) User.pkr]\n[Uiulg]\n[]\n");
  // A program that cannot be started has to be reported by the call itself, since there is no
  // output to wait for.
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
  // A signal mask survives both fork and exec, so the program would inherit the blocked SIGTERM
  // unless the start resets the mask.
  pthread_sigmask(SIG_BLOCK, &block, &old);
  bool started = ShellOpen(script, {});
  // Restored before the assertion, because a failing ASSERT leaves the test at once and later
  // tests would then run with SIGTERM blocked.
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
  // The mask is printed in hex with signal n at bit n-1. An inherited SIGTERM (15) would set bit
  // 14 and read 0000000000004000.
  EXPECT_EQ(out, "SigBlk:\t0000000000000000\n");
  std::filesystem::remove_all(dir);
}

TEST(Text, ConversionsRoundTripIncludingLoneSurrogates) {
  // The last two cases hold half a surrogate pair, which standard UTF-8 cannot express. They must
  // still come back unchanged, so turning them into U+FFFD on the way would fail. Their lengths
  // are given explicitly.
  const std::u16string cases[] = {u"",
                                  u"plain",
                                  u"caf\u00e9",
                                  u"\U0001F512 lock",
                                  std::u16string(u"\xD800", 1),
                                  std::u16string(u"a\xDFFFz", 3)};
  for (const auto& c : cases) EXPECT_EQ(Utf8ToUtf16(Utf16ToUtf8(c)), c);
  EXPECT_EQ(Utf16ToUtf8(u"caf\u00e9"), "caf\xc3\xa9");
  // In UTF-16 this character is the pair D83D DD12. It must be joined into one four-byte sequence,
  // not written as two three-byte ones.
  EXPECT_EQ(Utf16ToUtf8(u"\U0001F512"), "\xf0\x9f\x94\x92");
}

TEST(Text, InvalidUtf8BecomesReplacementCharacters) {
  // The literal is split because a hex escape takes as many digits as follow it: "\xffb" would be
  // read as one escape.
  EXPECT_EQ(Utf8ToUtf16("a\xff"
                        "b"),
            u"a\uFFFDb");
  // Each bad byte yields its own replacement character, here and in the truncated case below: two
  // bytes in, two U+FFFD out.
  EXPECT_EQ(Utf8ToUtf16("\xc0\x80"), u"\uFFFD\uFFFD");  // overlong
  EXPECT_EQ(Utf8ToUtf16("\xe2\x82"), u"\uFFFD\uFFFD");  // truncated
}

TEST(Process, FolderAndExistence) {
  // The trailing slash is kept so that a file name can be appended directly. A bare name has no
  // folder and gives an empty string, not "./".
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
  // getenv returns null for an unset variable, and a std::string must not be built from null.
  // Empty stands for "was unset" and leads to unsetenv at the end.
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
  // The user id in the name keeps the fallback folders of different users apart under the shared
  // /tmp.
  EXPECT_EQ(fallback, "/tmp/vellmark-" + std::to_string(::getuid()) + "/");
  struct stat st {};
  // The folder must already exist when its path is returned, and be open to its owner alone.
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

namespace vellmark::platform {
namespace {

TEST(ShellStart, KnowsWhetherTheStartedProgramStillRuns) {
  // Sleeping for 60 seconds keeps the program from ending by itself before the first IsRunning
  // check.
  auto started = ShellStart("/bin/sleep", {"60"});
  ASSERT_TRUE(started.has_value());
  EXPECT_TRUE(IsRunning(*started));
  ::kill(started->pid, SIGKILL);
  bool ended = false;
  // The kill call may return before the process is gone, so its end is polled for, up to 6000
  // waits of 10 ms, or one minute.
  for (int i = 0; i < 6000 && !ended; ++i) {
    ended = !IsRunning(*started);
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(ended);
  EXPECT_TRUE(IsRunning(CurrentProcess()));
  // Another process with that id (its start time differs) is not the same one.
  EXPECT_FALSE(IsRunning(ProcessIdentity{CurrentProcessId(), CurrentProcess().start + 1}));
  // The length 12 covers "/bin/sleep", the NUL and the "x". Cut at the NUL it would name a real
  // program, so only a check of the whole string refuses it.
  EXPECT_FALSE(ShellStart(std::string("/bin/sleep\0x", 12), {}).has_value());
}

TEST(ProcessFiles, NulInAPathIsRefusedAndExclusiveCreateHasOneWinner) {
  char pattern[] = "/tmp/vellmark-files-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  std::string dir = pattern;
  std::string victim = dir + "/victim";
  std::ofstream(victim) << "keep";
  // A system call reads a path only up to the first NUL and would therefore act on the victim file
  // itself.
  std::string with_nul = victim + std::string(1, '\0') + ".lock";
  EXPECT_FALSE(FileExists(with_nul));
  EXPECT_FALSE(RemoveFile(with_nul));
  EXPECT_THROW(CreateEmptyFile(with_nul), halvex::Exception);
  EXPECT_THROW(CreateFileExclusive(with_nul, "x"), halvex::Exception);
  // The unchanged text shows that none of the refused calls removed or emptied the file.
  EXPECT_EQ(ReadSmallFile(victim, 100), "keep");
  EXPECT_TRUE(CreateFileExclusive(dir + "/lock", "first"));
  EXPECT_FALSE(CreateFileExclusive(dir + "/lock", "second"));
  EXPECT_EQ(ReadSmallFile(dir + "/lock", 100), "first");
  // The limit cuts the result: a longer file yields its first bytes, not a failure.
  EXPECT_EQ(ReadSmallFile(dir + "/lock", 3), "fir");
  std::filesystem::create_symlink(victim, dir + "/link");
  EXPECT_FALSE(CreateFileExclusive(dir + "/link", "x"));  // a link counts as taken
  // The target is readable, so having no value here means that the link itself is refused, not
  // followed.
  EXPECT_FALSE(ReadSmallFile(dir + "/link", 100).has_value());
  std::filesystem::remove_all(dir);
}

TEST(UserDirs, RuntimeFolderOthersMayWriteToIsPassedOver) {
  char pattern[] = "/tmp/vellmark-xdg-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  std::string shared = pattern;
  ::chmod(shared.c_str(), 01777);
  std::string saved = std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "";
  ::setenv("XDG_RUNTIME_DIR", shared.c_str(), 1);
  std::string used = RuntimeDirectory();
  EXPECT_EQ(used, "/tmp/vellmark-" + std::to_string(::getuid()) + "/");
  // The explanation must name the rejected folder and the reason, so that a user can tell why the
  // fallback is in use.
  std::string problem = RuntimeDirectoryProblem();
  EXPECT_NE(problem.find(shared), std::string::npos) << problem;
  EXPECT_NE(problem.find("written by other users"), std::string::npos) << problem;
  ::chmod(shared.c_str(), 0700);
  // The same path is accepted once its mode is 0700, so the check is made anew on each call and
  // not remembered.
  EXPECT_EQ(RuntimeDirectory(), shared + "/");
  EXPECT_EQ(RuntimeDirectoryProblem(), "");
  if (saved.empty()) {
    ::unsetenv("XDG_RUNTIME_DIR");
  } else {
    ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  }
  std::filesystem::remove_all(shared);
}

}  // namespace
}  // namespace vellmark::platform
