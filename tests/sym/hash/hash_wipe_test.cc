// WipeMemory as the digests use it: the range ends as zeros, nothing
// outside it is touched, and a count of 0 or less touches nothing.
#include <gtest/gtest.h>

#include <cstring>

#include "toolkit/util/wipe.h"

namespace halvex {
namespace {

TEST(HashWipe, WipesExactlyTheRangeAndNothingForCountsBelowOne) {
  struct Case {
    std::ptrdiff_t offset, count;
  };
  for (const Case c :
       {Case{0, 64}, Case{3, 1}, Case{5, 50}, Case{10, 0}, Case{10, -1}, Case{10, -100}}) {
    std::uint8_t bytes[64];
    std::memset(bytes, 0xC3, sizeof bytes);
    WipeMemory(bytes + c.offset, c.count);
    for (std::ptrdiff_t i = 0; i < 64; ++i) {
      const bool inside = c.count > 0 && i >= c.offset && i < c.offset + c.count;
      ASSERT_EQ(bytes[i], inside ? 0x00 : 0xC3)
          << "offset " << c.offset << " count " << c.count << " byte " << i;
    }
  }
}

}  // namespace
}  // namespace halvex
