// Erasing secrets before memory is released.
//
// WipeMemory overwrites a range with 0xFF, then 0xAA, then 0x55 and finally
// 0x00: four complete passes in that order. Every pass ends with a compiler
// barrier that claims to read the range, so the optimiser can neither merge
// the passes nor drop them as dead stores before a free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace halvex {

// Does nothing when count <= 0.
void WipeMemory(void* pointer, std::ptrdiff_t count) noexcept;

// Wipes the characters of a string (its whole capacity) and empties it.
void WipeString(std::string& text) noexcept;

// Wipes the whole capacity of a byte vector and empties it.
void WipeBytes(std::vector<std::uint8_t>& bytes) noexcept;

// Holds a std::string that is wiped when the holder goes away.
class SecureString {
 public:
  SecureString() = default;
  explicit SecureString(std::string text) : text_(std::move(text)) {}
  SecureString(const SecureString&) = default;
  SecureString& operator=(const SecureString& other) {
    if (this != &other) {
      WipeString(text_);
      text_ = other.text_;
    }
    return *this;
  }
  ~SecureString() { WipeString(text_); }
  std::string& str() noexcept { return text_; }
  const std::string& str() const noexcept { return text_; }

 private:
  std::string text_;
};

}  // namespace halvex
