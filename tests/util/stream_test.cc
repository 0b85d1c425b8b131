/*
 * Checks the growing memory stream and the file stream, mainly at their edges: writing after a
 * gap, reading past the end, seeking beyond the 64-bit range and opening a file that is gone.
 */
#include "toolkit/util/stream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <string>

namespace halvex {
namespace {

TEST(MemoryStream, WritesReadsAndSeeksLikeAFile) {
  MemoryStream s;
  s.WriteString("hello");
  EXPECT_EQ(s.Position(), 5);
  s.SetPosition(8);  // writing past the end fills the gap with zeros
  s.WriteString("!");
  EXPECT_EQ(s.Size(), 9);
  // The length is given because the string would otherwise end at the literal's first zero.
  EXPECT_EQ(s.ToString(), std::string("hello\0\0\0!", 9));
  s.SetPosition(1);
  char buf[3];
  s.ReadBuffer(buf, 3);
  EXPECT_EQ(std::string(buf, 3), "ell");
  s.SetPosition(8);
  // Only one byte is left at position 8 of 9, and ReadBuffer raises rather than return fewer than
  // asked.
  EXPECT_THROW(s.ReadBuffer(buf, 2), EReadError);
}

TEST(MemoryStream, CapacityGrowsInSteps8192AndSetSizeNeverShrinksIt) {
  MemoryStream s;
  s.SetSize(100);
  EXPECT_EQ(s.Capacity(), 8192u);
  s.SetSize(9000);
  EXPECT_EQ(s.Capacity(), 16384u);
  s.SetPosition(9000);
  s.SetSize(10);
  EXPECT_EQ(s.Capacity(), 16384u);
  EXPECT_EQ(s.Position(), 10) << "a position beyond the new size moves to the end";
}

TEST(MemoryStream, SeekSaturatesInsteadOfOverflowing) {
  MemoryStream s("hello");
  const std::int64_t max = std::numeric_limits<std::int64_t>::max();
  s.SetPosition(5);
  EXPECT_EQ(s.Seek(max, SeekOrigin::Current), max);
  EXPECT_EQ(s.Seek(max, SeekOrigin::End), max);
  char c;
  EXPECT_EQ(s.Read(&c, 1), 0u);
  // 5 - max is negative, so the position stops at 0.
  EXPECT_EQ(s.Seek(-max, SeekOrigin::End), 0);
}

TEST(FileStream, RoundTripAndMissingFile) {
  std::string path = ::testing::TempDir() + "/stream_test.bin";
  {
    // The inner scope closes the file before it is read back.
    FileStream f(path, FileStream::Mode::Create, 0600);
    f.WriteString("abc");
  }
  EXPECT_EQ(ReadFileBytes(path), "abc");
  std::remove(path.c_str());
  EXPECT_THROW(ReadFileBytes(path), EFOpenError);
}

}  // namespace
}  // namespace halvex
