#include "toolkit/util/wipe.h"

#include <cstring>

namespace halvex {

// Each pass is a plain memset followed by a compiler barrier that claims to
// read the whole range. The barrier keeps every pass: the compiler must
// assume the asm statement looks at the bytes, so neither can a pass be
// merged into the next one nor can the last be dropped as a dead store
// before the memory is freed. memset keeps the wipe at memory speed, which
// matters because the integer pool wipes every block it takes back.
void WipeMemory(void* pointer, std::ptrdiff_t count) noexcept {
  if (count <= 0 || pointer == nullptr) return;
  const std::size_t n = static_cast<std::size_t>(count);
  for (int pattern : {0xFF, 0xAA, 0x55, 0x00}) {
    std::memset(pointer, pattern, n);
    asm volatile("" : : "r"(pointer) : "memory");
  }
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
