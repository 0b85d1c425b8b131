// Base64Decode on arbitrary text: it must never fail, and what it returns
// must be consistent with the letters the text holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "toolkit/util/base64.h"

namespace {

bool IsLetter(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string bytes = halvex::Base64Decode(text);

  // Six bits per letter, whole octets only.
  std::size_t letters = 0;
  for (unsigned char c : text) letters += IsLetter(c) ? 1 : 0;
  if (bytes.size() != letters * 6 / 8) std::abort();

  // Encoding the result and decoding again is the identity on the bytes.
  if (halvex::Base64Decode(halvex::Base64Encode(bytes)) != bytes) std::abort();
  // The input read as bytes also survives a round trip.
  if (halvex::Base64Decode(halvex::Base64Encode(text)) != text) std::abort();
  return 0;
}
