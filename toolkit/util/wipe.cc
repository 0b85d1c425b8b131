#include "toolkit/util/wipe.h"

namespace halvex {

void WipeMemory(void* pointer, std::ptrdiff_t count) noexcept {
  if (count <= 0 || pointer == nullptr) return;
  volatile std::uint8_t* p = static_cast<volatile std::uint8_t*>(pointer);
  const std::size_t n = static_cast<std::size_t>(count);
  for (std::uint8_t pattern : {0xFF, 0xAA, 0x55, 0x00}) {
    for (std::size_t i = 0; i < n; ++i) p[i] = pattern;
  }
  // Tell the compiler the memory is read afterwards, so the stores stay.
  asm volatile("" : : "r"(pointer) : "memory");
}

void WipeString(std::string& text) noexcept {
  // data()[0..capacity()) belongs to the string; the terminator slot too.
  WipeMemory(text.data(), static_cast<std::ptrdiff_t>(text.capacity()));
  text.clear();
}

void WipeBytes(std::vector<std::uint8_t>& bytes) noexcept {
  WipeMemory(bytes.data(), static_cast<std::ptrdiff_t>(bytes.capacity()));
  bytes.clear();
}

}  // namespace halvex
