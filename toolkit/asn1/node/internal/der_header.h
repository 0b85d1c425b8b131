// Identifier and length octets: reading one header from memory with every
// bound checked. Internal to the ASN.1 engine.
#pragma once

#include <cstdint>
#include <string>

namespace halvex {

class TASN1Struct;

struct DerHeader {
  std::uint8_t cls = 0;
  bool constructed = false;
  std::uint32_t tag = 0;
  std::int32_t length = 0;  // -1: indefinite
  std::uint8_t octets[12] = {};
  std::uint32_t size = 0;  // header octets read
  bool IsEndOfContents() const noexcept {
    return cls == 0 && !constructed && tag == 0 && length == 0;
  }
};

// Long-form tags take at most this many octets after the first.
constexpr int kMaxTagOctets = 5;

// Reads a header at cursor (not past limit) and advances the cursor.
// Errors name node (its VarName or path): truncation raises EAbort "Unable
// to load field: ", five or more length octets or a length above
// 0x7FFFFFFF EAbort "Too large field: ...", a definite length beyond the
// limit EAbort "Unable to load field: ", an over-long tag an Exception.
void ReadDerHeader(const TASN1Struct& node, const std::uint8_t*& cursor, const std::uint8_t* limit,
                   DerHeader& header);

// The same checks for a stream-style message set (no path in the text).
std::string TooLargeMessage(const TASN1Struct* node, int bits);

}  // namespace halvex
