/*
 * Checks that the stream zeroes each block over its full capacity before giving it back, and that
 * otherwise it works as an ordinary memory stream. Three tests pass in an allocator that logs the
 * size of each block handed out and inspects each one on its return. The allocator is declared
 * before the stream and so outlives it, which lets blocks released by the destructor be checked
 * too. The expected capacities are multiples of 8192 bytes.
 */
#include "toolkit/util/secure_memory_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace halvex {
namespace {

// Hands out heap blocks and, as each comes back (after the stream's wipe,
// before the free), records whether every byte of it is zero.
class RecordingAllocator final : public BlockAllocator {
 public:
  struct Freed {
    std::size_t size;
    bool all_zero;
  };

  void* Allocate(std::size_t size) noexcept override {
    // The failure is used up by one call, so the stream can allocate again afterwards.
    if (fail_next) {
      fail_next = false;
      return nullptr;
    }
    allocated.push_back(size);
    void* block = std::malloc(size);
    if (block != nullptr) std::memset(block, 0xEE, size);  // not zero to begin with
    return block;
  }
  // The bytes must be read before std::free, since the block may not be touched after it.
  void Free(void* block, std::size_t size) noexcept override {
    auto* bytes = static_cast<const std::uint8_t*>(block);
    freed.push_back(
        {size, std::all_of(bytes, bytes + size, [](std::uint8_t b) { return b == 0; })});
    std::free(block);
  }

  bool fail_next = false;
  std::vector<std::size_t> allocated;
  std::vector<Freed> freed;
};

void ExpectAllWiped(const RecordingAllocator& a, std::size_t blocks) {
  // A wrong count ends only this helper, not the test that called it.
  ASSERT_EQ(a.freed.size(), blocks);
  for (const auto& f : a.freed)
    EXPECT_TRUE(f.all_zero) << "block of " << f.size << " freed unwiped";
}

TEST(TSecureMemoryStream, GrowingMovesToANewBlockAndWipesTheOldOne) {
  RecordingAllocator allocator;
  {
    TSecureMemoryStream s(allocator);
    s.WriteString(std::string(100, 'k'));
    s.SetSize(9000);
    // 9000 bytes do not fit in 8192, so the capacity goes to the next step, 2 * 8192 = 16384.
    EXPECT_EQ(s.Capacity(), 16384u);
    EXPECT_EQ(allocator.allocated, (std::vector<std::size_t>{8192, 16384}));
    ExpectAllWiped(allocator, 1);
    EXPECT_EQ(allocator.freed[0].size, 8192u) << "the whole old block";
    EXPECT_EQ(s.View().substr(0, 100), std::string(100, 'k')) << "contents carried over";
    EXPECT_EQ(s.View().substr(100), std::string(8900, '\0')) << "new size zero-filled";
  }
  ExpectAllWiped(allocator, 2);
}

// Shrinking leaves the former contents past the new end; the release must
// wipe the block over its whole capacity, not just what is still in use.
TEST(TSecureMemoryStream, ShrunkStreamWipesItsWholeBlockOnRelease) {
  struct Case {
    const char* how;
    std::int64_t shrink_to;
    bool clear;  // release by Clear() instead of destruction
  } cases[] = {
      {"size 0, destroyed", 0, false},
      {"size 10, destroyed", 10, false},
      {"size 0, cleared", 0, true},
      {"size 5000, cleared", 5000, true},
  };
  for (const Case& c : cases) {
    RecordingAllocator allocator;
    {
      TSecureMemoryStream s(allocator);
      // 20000 bytes take three steps of 8192, which gives the 24576 expected below.
      s.WriteString(std::string(20000, 's'));
      s.SetSize(c.shrink_to);
      EXPECT_EQ(s.Capacity(), 24576u) << c.how << ": SetSize never shrinks the capacity";
      if (c.clear) {
        s.Clear();
        EXPECT_EQ(s.Capacity(), 0u);
        EXPECT_EQ(s.Size(), 0);
      }
    }
    // back() on an empty vector is undefined, so the case must stop here if nothing was freed.
    ASSERT_FALSE(allocator.freed.empty()) << c.how;
    EXPECT_EQ(allocator.freed.back().size, 24576u) << c.how;
    for (const auto& f : allocator.freed) EXPECT_TRUE(f.all_zero) << c.how;
    EXPECT_EQ(allocator.freed.size(), allocator.allocated.size()) << c.how << ": every block freed";
  }
}

TEST(TSecureMemoryStream, OutOfMemoryLeavesTheStreamUnchanged) {
  RecordingAllocator allocator;
  TSecureMemoryStream s(allocator);
  s.WriteString("abc");
  // Set only after the first write, which needs a block of its own.
  allocator.fail_next = true;
  try {
    s.SetSize(10000);
    ADD_FAILURE() << "no error";
  } catch (const EStreamError& e) {
    EXPECT_STREQ(e.what(), "Out of memory while expanding memory stream");
  }
  EXPECT_EQ(s.ToString(), "abc");
  EXPECT_EQ(s.Capacity(), 8192u);
  // The position is still 3 after the failed resize, so this appends; six bytes fit the block
  // already held.
  s.WriteString("def");
  EXPECT_EQ(s.ToString(), "abcdef");
}

TEST(TSecureMemoryStream, BehavesAsAMemoryStream) {
  TSecureMemoryStream s(std::string_view("hello"));
  EXPECT_EQ(s.Position(), 0);
  EXPECT_EQ(s.Size(), 5);
  EXPECT_EQ(s.Capacity(), 8192u);
  // The constructor leaves the position at 0, so without this seek the write would overwrite
  // "hello".
  s.Seek(0, SeekOrigin::End);
  s.WriteString(" world");
  EXPECT_EQ(s.ToString(), "hello world");
  s.SetPosition(20);
  s.SetSize(8);
  EXPECT_EQ(s.Position(), 8) << "a position beyond the new size moves to the end";
  EXPECT_EQ(s.ReadRest(), "");
  TSecureMemoryStream empty;
  EXPECT_EQ(empty.Capacity(), 0u) << "no block until something is written";
  empty.SetSize(0);
  EXPECT_EQ(empty.Capacity(), 0u);
}

}  // namespace
}  // namespace halvex
