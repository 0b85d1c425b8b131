// The seed file's lifecycle: created empty (0600) when missing and filled
// after the first reseed, a short file opened but not read, an existing
// file read, held exclusively against other processes, and never written
// at shutdown.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "tests/random/yarrow_test_support.h"
#include "toolkit/random/yarrow.h"

namespace halvex::test {
namespace {

// Follows the seed file through a generator's life, using a real file in a temporary folder and a
// fixed machine. Setting the path opens or creates the file, and a long enough one is read and
// causes a reseed at once. Each reseed then rewrites the open file. With this construction
// ForceReseed has finished when it returns, so the tests read the file right after it without
// waiting.
TEST(SeedFile, MissingFileIsCreatedPrivateAndFilledByTheFirstReseed) {
  TempDir dir;
  const std::string path = dir.Path("Yarrow.rnd");
  FixedYarrowSystem machine;
  TYarrow yarrow(true, machine);
  yarrow.SetSeedFilePath(path);
  EXPECT_TRUE(yarrow.SeedFileOpen());
  EXPECT_EQ(yarrow.SeedFilePath(), path);
  EXPECT_EQ(ReadAll(path), "");
  EXPECT_EQ(FileMode(path), 0600u);
  EXPECT_FALSE(yarrow.Generator().Reseeded());  // nothing to read, no reseed

  yarrow.Entropy().ForceReseed(nullptr, 0, 0);
  const std::string first = ReadAll(path);
  EXPECT_EQ(first.size(), kSeedFileBytes);
  yarrow.Entropy().ForceReseed(nullptr, 0, 0);
  EXPECT_EQ(ReadAll(path).size(), kSeedFileBytes);
  EXPECT_NE(ReadAll(path), first);  // every reseed rewrites it
}

TEST(SeedFile, ShortFileIsOpenedButNotRead) {
  TempDir dir;
  const std::string path = dir.Path("Yarrow.rnd");
  // One byte less than the 32 that the next test shows to be enough for a reseed.
  WriteAll(path, std::string(31, 'z'));
  FixedYarrowSystem machine;
  TYarrow yarrow(true, machine);
  yarrow.SetSeedFilePath(path);
  EXPECT_TRUE(yarrow.SeedFileOpen());
  EXPECT_FALSE(yarrow.Generator().Reseeded());
  // Opening the short file must not start gathering entropy either: the machine has not been asked
  // for anything.
  EXPECT_EQ(machine.OsCalls(), 0);
  yarrow.Entropy().ForceReseed(nullptr, 0, 0);
  const std::string after = ReadAll(path);
  ASSERT_EQ(after.size(), kSeedFileBytes);
  EXPECT_NE(after.substr(0, 31), std::string(31, 'z'));
}

TEST(SeedFile, ExistingFileSeedsAReseed) {
  TempDir dir;
  const std::string path = dir.Path("Yarrow.rnd");
  WriteAll(path, std::string(32, 's'));
  FixedYarrowSystem machine;
  TYarrow yarrow(true, machine);
  int slow = 0;
  // Attached before the path is set, because the reseed happens inside SetSeedFilePath and a later
  // handler would miss it.
  yarrow.OnReseeded = [&](TYarrow&, bool s) { slow += s ? 1 : 0; };
  yarrow.SetSeedFilePath(path);
  EXPECT_EQ(slow, 1);
  EXPECT_TRUE(yarrow.Generator().Reseeded());
  // The seed just used is replaced at once, so the next start does not begin from the same bytes.
  EXPECT_NE(ReadAll(path), std::string(32, 's'));
}

TEST(SeedFile, SecondProcessCannotOpenItWhileHeld) {
  TempDir dir;
  const std::string path = dir.Path("Yarrow.rnd");
  FixedYarrowSystem machine;
  auto yarrow = std::make_unique<TYarrow>(true, machine);
  yarrow->SetSeedFilePath(path);
  auto child_opens = [&] {
    // The hold is meant to work between processes, so the second attempt is made in a forked
    // child. It leaves through _exit, which skips the exit handlers and buffered output inherited
    // from the test program.
    pid_t pid = ::fork();
    if (pid == 0) {
      try {
        TSeedFile second(path);
        ::_exit(0);
      } catch (const EFOpenError&) {
        ::_exit(1);
      }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Only a normal exit with code 0 counts as opened. A child that crashed is not mistaken for
    // success.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  };
  EXPECT_FALSE(child_opens());
  yarrow->SetSeedFilePath("");  // closes it
  EXPECT_FALSE(yarrow->SeedFileOpen());
  EXPECT_TRUE(child_opens());
}

TEST(SeedFile, NotWrittenAtShutdown) {
  TempDir dir;
  const std::string path = dir.Path("Yarrow.rnd");
  FixedYarrowSystem machine;
  {
    TYarrow yarrow(true, machine);
    yarrow.SetSeedFilePath(path);
    // Gives the generator a seeded state first, so that there would be something to save at
    // shutdown.
    yarrow.Entropy().ForceReseed(nullptr, 0, 0);
    WriteAll(path, std::string(32, 'k'));  // a marker the shutdown must leave alone
  }
  EXPECT_EQ(ReadAll(path), std::string(32, 'k'));
}

TEST(SeedFile, FailureToOpenLeavesNoSeedFileOpen) {
  TempDir dir;
  FixedYarrowSystem machine;
  TYarrow yarrow(true, machine);
  yarrow.SetSeedFilePath(dir.Path("Yarrow.rnd"));
  // The old file is given up before the new one is tried, so a failed change ends with no file
  // open rather than with the previous one.
  EXPECT_THROW(yarrow.SetSeedFilePath(dir.Path("missing-folder/Yarrow.rnd")), EFOpenError);
  EXPECT_FALSE(yarrow.SeedFileOpen());
  yarrow.Entropy().ForceReseed(nullptr, 0, 0);
  EXPECT_EQ(ReadAll(dir.Path("Yarrow.rnd")), "");  // the old file was closed
}

}  // namespace
}  // namespace halvex::test
