// The seed module TdmYarrow over the global generator, in one process:
// its settings, the one-instance rule (checked before any setting is
// touched), the fast reseed of the 202nd Accumulate, and GetSeed before
// the first reseed has completed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "server/seed_module.h"
#include "tests/random/posted_tasks.h"
#include "tests/random/yarrow_test_support.h"

namespace vellmark {
namespace {

using halvex::test::ReadAll;
using halvex::test::TempDir;

// A working directory of its own and a fresh global generator.
class SeedModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::getcwd(previous_, sizeof previous_), previous_);
    ASSERT_EQ(::chdir(dir_.Path("").c_str()), 0);
    halvex::CreateGlobalYarrow();
  }
  void TearDown() override {
    halvex::FreeGlobalYarrow();
    ASSERT_EQ(::chdir(previous_), 0);
  }
  std::string SeedFile() { return dir_.Path("Yarrow.rnd"); }

  halvex::test::PostedTasks completions_;
  TempDir dir_;
  char previous_[4096] = {};
};

std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

TEST_F(SeedModuleTest, AppliesItsSettingsAndServesSeedsAfterTheFirstReseed) {
  TdmYarrow module;
  EXPECT_EQ(TdmYarrow::Instance(), &module);
  halvex::TMPYarrow view;
  EXPECT_EQ(view.FastReseedTime(), 1u);
  EXPECT_EQ(view.GateThreshold(), 10u);
  EXPECT_EQ(view.SeedFilePath(), "Yarrow.rnd");
  EXPECT_EQ(view.SlowReseedTime(), 50u);
  EXPECT_EQ(view.SourceCount(), 2u);
  EXPECT_EQ(ReadAll(SeedFile()), "");  // created empty

  std::string seed;
  EXPECT_EQ(ErrorOf([&] { module.GetSeed(seed); }), "Yarrow has not been reseeded");
  ASSERT_TRUE(completions_.RunUntil([&] { return module.ReseedsCompleted() >= 1; }));
  std::string other;
  module.GetSeed(seed);
  module.GetSeed(other);
  EXPECT_EQ(seed.size(), kSeedSize);
  EXPECT_NE(seed, other);
  EXPECT_EQ(ReadAll(SeedFile()).size(), halvex::kSeedFileBytes);
}

TEST_F(SeedModuleTest, SecondInstanceFailsWithoutTouchingTheSettings) {
  TdmYarrow module;
  halvex::TMPYarrow view;
  view.SetFastReseedTime(9);  // a marker the second instance must not reset
  EXPECT_EQ(ErrorOf([] { TdmYarrow second; }),
            "There can be only one instance of TdmYarrow per application");
  EXPECT_EQ(view.SourceCount(), 2u);
  EXPECT_EQ(view.FastReseedTime(), 9u);
  EXPECT_TRUE(halvex::GlobalYarrow()->SeedFileOpen());
  EXPECT_EQ(TdmYarrow::Instance(), &module);
  EXPECT_NO_THROW(module.Accumulate("still source 1"));
}

TEST_F(SeedModuleTest, TheTwoHundredSecondAccumulateStartsAFastReseed) {
  TdmYarrow module;
  halvex::TMPYarrow view;
  int fast = 0;
  view.OnReseeding = [&](halvex::TMPYarrow& sender, bool slow) {
    EXPECT_EQ(&sender, &view);
    fast += slow ? 0 : 1;
  };
  for (int i = 0; i < 201; ++i) module.Accumulate(i % 2 ? "" : "client bytes");
  EXPECT_EQ(fast, 0);
  module.Accumulate("");
  EXPECT_EQ(fast, 1);
  completions_.RunPosted();
}

TEST_F(SeedModuleTest, ANewModuleMayFollowADestroyedOne) {
  { TdmYarrow first; }
  EXPECT_EQ(TdmYarrow::Instance(), nullptr);
  EXPECT_NO_THROW(TdmYarrow second);
}

}  // namespace
}  // namespace vellmark
