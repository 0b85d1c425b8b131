// PemDecode on arbitrary text: it returns blocks or raises EPemError with a
// position inside the text, nothing else; text without armour gives no
// block; every block it returns writes back (PemEncode) to the same label
// and contents.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "toolkit/util/pem.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  std::vector<halvex::PemBlock> blocks;
  try {
    blocks = halvex::PemDecode(text);
  } catch (const halvex::EPemError& e) {
    if (e.Line() == 0 || e.Line() > lines) std::abort();
    return 0;
  }
  if (!blocks.empty() && !halvex::HasPemArmour(text)) std::abort();
  for (const halvex::PemBlock& block : blocks) {
    if (block.line == 0 || block.line > lines) std::abort();
    const std::vector<halvex::PemBlock> again =
        halvex::PemDecode(halvex::PemEncode(block.bytes, block.label));
    if (again.size() != 1 || again[0].label != block.label || again[0].bytes != block.bytes) {
      std::abort();
    }
  }
  return 0;
}
