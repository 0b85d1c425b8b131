// The global generator: creation and release, RandomBits and RandomMPInt
// with their errors, its place as the integers' random source, and the
// TMPYarrow component over it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/random/posted_tasks.h"
#include "tests/random/yarrow_test_support.h"
#include "toolkit/mp/int/mp.h"
#include "toolkit/random/mp_yarrow.h"

namespace halvex::test {
namespace {

// Exercises the one generator that the whole process shares, both while it is absent and while it
// exists. Tests that need it use the fixture, which creates it over a fixed machine, forces a
// reseed, waits until that has completed and frees it afterwards. The test without the fixture
// relies on no generator being left behind, so every creation has to be paired with a release.
// Failures are compared by message: a thrown Exception becomes its text, and an empty string means
// nothing was thrown.
std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.what();
  }
  return "";
}

// A reseeded global generator for the length of a test.
class GlobalYarrowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CreateGlobalYarrow(machine_);
    GlobalYarrow()->Entropy().ForceReseed(nullptr, 0, 0);
    ASSERT_TRUE(WaitUntil([] { return GlobalYarrow()->Generator().Reseeded(); }));
  }
  void TearDown() override { FreeGlobalYarrow(); }

  // Must outlive the generator built over it. TearDown frees the generator before the fixture's
  // members are destroyed.
  FixedYarrowSystem machine_;
};

TEST(GlobalYarrowAbsent, DrawsFailWithTheirMessages) {
  ASSERT_EQ(GlobalYarrow(), nullptr);
  std::uint8_t buffer[4];
  MPInt x;
  EXPECT_EQ(ErrorOf([&] { RandomBits(buffer, 8); }), "Must call CreateGlobalYarrow.");
  EXPECT_EQ(ErrorOf([&] { RandomMPInt(x.ref(), 8); }), "Must call CreateGlobalYarrow.");
  // The bit count is checked before the generator is looked up, so this message wins even though
  // no generator exists.
  EXPECT_EQ(ErrorOf([&] { RandomBits(buffer, 0); }), "HighBit must be non-zero.");
  EXPECT_EQ(ErrorOf([] { TMPYarrow component; }), "Must call CreateGlobalYarrow.");
}

TEST_F(GlobalYarrowTest, RandomBitsKeepsOnlyTheLowBitsOfTheFirstByte) {
  struct Case {
    std::uint32_t high_bit;
    std::size_t bytes;
    std::uint8_t first_byte_limit;  // the first byte is at most this
  };
  // The first byte takes the bits left over from whole bytes. For 12 bits that is 2 bytes with 12
  // - 8 = 4 bits in the first, so at most 15; for 33 it is 5 bytes with a single bit in the first.
  const Case cases[] = {{1, 1, 1}, {8, 1, 255}, {9, 2, 1}, {12, 2, 15}, {16, 2, 255}, {33, 5, 1}};
  for (const Case& c : cases) {
    std::uint8_t seen_or = 0;
    for (int draw = 0; draw < 200; ++draw) {
      // One spare byte with a known value sits behind the buffer and reveals a write past the end.
      std::vector<std::uint8_t> buffer(c.bytes + 1, 0xEE);
      RandomBits(buffer.data(), c.high_bit);
      EXPECT_LE(buffer[0], c.first_byte_limit) << c.high_bit;
      EXPECT_EQ(buffer[c.bytes], 0xEE) << "wrote past " << c.bytes << " bytes";
      // Gathers every bit seen over the 200 draws. A bit that is wrongly masked off would stay
      // zero and miss the limit below.
      seen_or |= buffer[0];
    }
    EXPECT_EQ(seen_or, c.first_byte_limit) << "every allowed bit shows up, HighBit " << c.high_bit;
  }
  std::uint8_t one[1];
  EXPECT_EQ(ErrorOf([&] { RandomBits(one, 0); }), "HighBit must be non-zero.");
}

TEST_F(GlobalYarrowTest, RandomMPIntIsTheIntegersRandomSource) {
  EXPECT_EQ(MPRandomSource(), GlobalYarrow());
  for (std::uint32_t high_bit : {1u, 31u, 32u, 33u, 64u, 100u}) {
    std::uint32_t most = 0;
    for (int draw = 0; draw < 64; ++draw) {
      MPInt x;
      RandomMPInt(x.ref(), high_bit);
      // Size counts 32-bit words, rounded up: 33 bits give (33 + 31) / 32 = 2. It stays that large
      // even when the drawn value is small.
      ASSERT_EQ(x.get()->Size, (high_bit + 31) / 32) << high_bit;
      EXPECT_EQ(x.get()->Sign, 1);
      EXPECT_LE(MPMSB(x), high_bit);
      most = std::max(most, MPMSB(x));
    }
    EXPECT_EQ(most, high_bit) << "the top bit is reachable";
  }
  MPInt bound;
  MPInt draw;
  ASSERT_TRUE(DecToMPInt(bound.ref(), "1000"));
  MPRandomBound(draw.ref(), nullptr, bound);  // through the installed source
  EXPECT_LT(MPCompare(draw, bound), 0);
  // Freeing must also uninstall the random source, or the integers would keep a pointer to a
  // destroyed generator.
  FreeGlobalYarrow();
  EXPECT_EQ(MPRandomSource(), nullptr);
  CreateGlobalYarrow(machine_);  // for TearDown
}

TEST_F(GlobalYarrowTest, ComponentsShareTheGlobalSettingsAndHearEveryReseed) {
  TMPYarrow first;
  TMPYarrow second;
  std::vector<std::string> heard;
  auto listen = [&](const char* name) {
    return [&heard, name](TMPYarrow&, bool slow) {
      heard.push_back(std::string(name) + (slow ? ":slow" : ":fast"));
    };
  };
  first.OnReseeding = listen("first");
  second.OnReseeding = listen("second");
  // Set through one component and read through the other, which works only if the values live in
  // the shared generator.
  first.SetFastReseedTime(3);
  first.SetSlowReseedTime(70);
  first.SetGateThreshold(12);
  first.SetSourceCount(5);
  EXPECT_EQ(second.FastReseedTime(), 3u);
  EXPECT_EQ(second.SlowReseedTime(), 70u);
  EXPECT_EQ(second.GateThreshold(), 12u);
  EXPECT_EQ(second.SourceCount(), 5u);
  second.ForceReseed("x", 1, 0);
  // The reseed asked of the second component reaches both, in the order in which the components
  // were created.
  EXPECT_EQ(heard, (std::vector<std::string>{"first:slow", "second:slow"}));
  std::uint8_t buffer[32];
  second.GetRandom(buffer, sizeof buffer);
  EXPECT_NO_THROW(first.Accumulate(buffer, sizeof buffer, 4, 256));
}

}  // namespace
}  // namespace halvex::test
