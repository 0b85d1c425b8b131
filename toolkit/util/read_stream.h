// A read-only stream over memory that the caller owns.
//
// TReadStream reads and seeks like a memory stream but never copies, owns
// or changes the bytes: the caller keeps them alive for the stream's
// lifetime. Writing, and changing the size, raise EReadOnly
// "Stream is read only".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "toolkit/util/stream.h"

namespace halvex {

class EReadOnly : public EStreamError {
 public:
  EReadOnly() : EStreamError("Stream is read only") {}
};

class TReadStream : public Stream {
 public:
  // Position 0 over size bytes at memory (memory may be null when size is 0).
  TReadStream(const void* memory, std::size_t size) noexcept;
  explicit TReadStream(std::string_view bytes) noexcept : TReadStream(bytes.data(), bytes.size()) {}

  std::size_t Read(void* buffer, std::size_t count) override;
  std::size_t Write(const void* buffer, std::size_t count) override;
  // Clamps below at 0; a position past the end reads nothing.
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;
  void SetSize(std::int64_t size) override;
  std::int64_t Size() override { return static_cast<std::int64_t>(size_); }

  const std::uint8_t* Memory() const noexcept { return memory_; }

 private:
  const std::uint8_t* memory_;
  std::size_t size_;
  std::size_t position_ = 0;
};

}  // namespace halvex
