/*
 * Converts between hexadecimal text and bytes through one template for each direction, so the
 * string and ByteVector overloads share the same checks and digits.
 */
#include "tests/common/hex.h"

#include <stdexcept>

namespace halvex::test {

namespace {

// The whole text is passed along only to be quoted in the error.
int DigitValue(char c, std::string_view hex) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  throw std::invalid_argument("not a hexadecimal digit in \"" + std::string(hex) + "\"");
}

template <class Out>
Out Decode(std::string_view hex) {
  if (hex.size() % 2 != 0) {
    throw std::invalid_argument("odd number of hexadecimal digits in \"" + std::string(hex) + "\"");
  }
  Out out;
  out.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    // The first digit is the high half: "aB" gives 10 * 16 + 11 = 171, the byte AB.
    out.push_back(static_cast<typename Out::value_type>(DigitValue(hex[i], hex) * 16 +
                                                        DigitValue(hex[i + 1], hex)));
  }
  return out;
}

template <class In>
std::string Encode(const In& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const auto b : bytes) {
    // char may be signed; without this cast a byte such as AB would be negative and index outside
    // kDigits.
    const auto v = static_cast<std::uint8_t>(b);
    out += kDigits[v >> 4];
    out += kDigits[v & 15];
  }
  return out;
}

}  // namespace

std::string HexToBytes(std::string_view hex) { return Decode<std::string>(hex); }
ByteVector HexToByteVector(std::string_view hex) { return Decode<ByteVector>(hex); }
std::string BytesToHex(std::string_view bytes) { return Encode(bytes); }
std::string BytesToHex(const ByteVector& bytes) { return Encode(bytes); }

}  // namespace halvex::test
