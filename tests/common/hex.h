// Hexadecimal text and bytes, for test tables and vector files.
//
//   HexToBytes("00aBff")          -> "\x00\xab\xff"
//   BytesToHex("\x00\xab\xff")    -> "00abff"
//
// Vector files and tables are written by hand or by other programs, so the
// reader is strict: an odd number of digits or a character that is not a
// hexadecimal digit throws std::invalid_argument naming the text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace halvex::test {

using ByteVector = std::vector<std::uint8_t>;

std::string HexToBytes(std::string_view hex);
ByteVector HexToByteVector(std::string_view hex);

// Lower-case digits, two per byte.
std::string BytesToHex(std::string_view bytes);
std::string BytesToHex(const ByteVector& bytes);

}  // namespace halvex::test
