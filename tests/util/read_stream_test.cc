/*
 * Checks a stream that reads straight from memory owned by the caller. One test walks a single
 * stream through reads and seeks, each step starting from the position the last one left, so its
 * lines cannot be reordered. The others check that writes and resizes are refused and that an
 * empty stream may sit over null.
 */
#include "toolkit/util/read_stream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>

namespace halvex {
namespace {

TEST(TReadStream, ReadsAndSeeksOverCallerMemory) {
  const std::string bytes = "0123456789";
  TReadStream s(bytes);
  EXPECT_EQ(s.Position(), 0);
  EXPECT_EQ(s.Size(), 10);
  EXPECT_EQ(s.Memory(), reinterpret_cast<const std::uint8_t*>(bytes.data())) << "no copy";
  char buf[4];
  s.ReadBuffer(buf, 4);
  EXPECT_EQ(std::string(buf, 4), "0123");
  EXPECT_EQ(s.Seek(-2, SeekOrigin::End), 8);
  EXPECT_EQ(s.ReadRest(), "89");
  EXPECT_EQ(s.Read(buf, 4), 0u);
  EXPECT_EQ(s.Seek(-100, SeekOrigin::Current), 0) << "clamped at the start";
  EXPECT_EQ(s.Seek(20, SeekOrigin::Begin), 20) << "past the end is allowed";
  EXPECT_EQ(s.Read(buf, 4), 0u);
  // ReadBuffer needs the full count, so it raises where Read just returns 0.
  EXPECT_THROW(s.ReadBuffer(buf, 1), EReadError);
  const std::int64_t max = std::numeric_limits<std::int64_t>::max();
  // Adding max to a position of 20 would pass the 64-bit limit, so the result stays at max.
  EXPECT_EQ(s.Seek(max, SeekOrigin::Current), max) << "no overflow";
  EXPECT_EQ(s.Read(buf, 4), 0u);
}

TEST(TReadStream, WritingOrResizingRaisesEReadOnly) {
  char memory[4] = {'a', 'b', 'c', 'd'};
  TReadStream s(memory, sizeof memory);
  const char one = 'x';
  struct Case {
    const char* what;
    std::function<void()> action;
  } cases[] = {
      {"Write", [&] { s.Write(&one, 1); }},
      {"WriteBuffer", [&] { s.WriteBuffer(&one, 1); }},
      {"SetSize", [&] { s.SetSize(2); }},
  };
  for (const Case& c : cases) {
    try {
      c.action();
      ADD_FAILURE() << c.what << " did not raise";
    } catch (const EReadOnly& e) {
      EXPECT_STREQ(e.what(), "Stream is read only") << c.what;
    }
  }
  EXPECT_EQ(std::string(memory, 4), "abcd");
  EXPECT_EQ(s.Size(), 4);
}

TEST(TReadStream, EmptyStreamOverNull) {
  TReadStream s(nullptr, 0);
  char c;
  EXPECT_EQ(s.Size(), 0);
  EXPECT_EQ(s.Read(&c, 1), 0u);
}

}  // namespace
}  // namespace halvex
