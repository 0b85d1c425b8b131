// Checks that the wipe in an optimised build really reaches memory that is
// freed right after it.
#include <gtest/gtest.h>

#include <algorithm>

#include "freed_block_watch.h"
#include "wipe_elision_probe.h"

namespace halvex::testing {
namespace {

bool AllZero(const std::uint8_t* bytes, std::size_t count) {
  return std::all_of(bytes, bytes + count, [](std::uint8_t b) { return b == 0; });
}

TEST(WipeElision, BlockFreedAfterWipeHoldsZeros) {
  for (std::size_t size : {1u, 16u, 64u, 200u}) {
    FreedBlockWatch watch;
    WipeBlockBeforeRelease(size);
    // An elided wipe shows as no block at all (allocation dropped with it),
    // or as the fresh-block filler or the secret still in place.
    ASSERT_GE(watch.BlocksFreed(), 1) << size;
    ASSERT_EQ(watch.LastFreedSize(), size);
    EXPECT_TRUE(AllZero(watch.LastFreedBytes(), size)) << size;
  }
}

TEST(WipeElision, WipeStringLeavesZerosInTheFreedBuffer) {
  FreedBlockWatch watch;
  WipeStringBeforeRelease(100);  // long enough for a heap buffer
  ASSERT_GE(watch.BlocksFreed(), 1);
  EXPECT_GE(watch.LastFreedSize(), 100u);
  EXPECT_TRUE(AllZero(watch.LastFreedBytes(), 100));
}

}  // namespace
}  // namespace halvex::testing
