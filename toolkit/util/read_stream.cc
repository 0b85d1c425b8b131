/*
 * Reads and seeks over the caller's memory by moving position_ alone. Seek may leave the position
 * past the end, and Read then returns 0.
 */
#include "toolkit/util/read_stream.h"

#include <cstring>
#include <limits>

namespace halvex {

TReadStream::TReadStream(const void* memory, std::size_t size) noexcept
    : memory_(static_cast<const std::uint8_t*>(memory)), size_(memory ? size : 0) {}

std::size_t TReadStream::Read(void* buffer, std::size_t count) {
  if (position_ >= size_) return 0;
  std::size_t n = size_ - position_;
  if (n > count) n = count;
  std::memcpy(buffer, memory_ + position_, n);
  position_ += n;
  return n;
}

std::size_t TReadStream::Write(const void*, std::size_t) { throw EReadOnly(); }

void TReadStream::SetSize(std::int64_t) { throw EReadOnly(); }

std::int64_t TReadStream::Seek(std::int64_t offset, SeekOrigin origin) {
  const std::int64_t base = origin == SeekOrigin::Begin     ? 0
                            : origin == SeekOrigin::Current ? static_cast<std::int64_t>(position_)
                                                            : static_cast<std::int64_t>(size_);
  std::int64_t target;
  // Tested by subtraction, because base + offset itself would overflow: base 10 with the largest
  // offset saturates at the maximum.
  if (offset > 0 && base > std::numeric_limits<std::int64_t>::max() - offset) {
    target = std::numeric_limits<std::int64_t>::max();
  } else {
    target = base + offset;  // base >= 0, so a negative offset cannot overflow
  }
  if (target < 0) target = 0;
  position_ = static_cast<std::size_t>(target);
  return target;
}

}  // namespace halvex
