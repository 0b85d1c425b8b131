// A small DER builder for hand-made test structures: certificates,
// revocation lists and extensions assembled from their elements.
//
//   std::string name = Seq({Tlv(0x31, Seq({Oid("2.5.4.3"), Tlv(0x13, "t")}))});
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "toolkit/asn1/oid/oid_text.h"

namespace halvex::test {

// One DER element (short or long length form).
inline std::string Tlv(std::uint8_t tag, std::string_view body) {
  std::string out(1, char(tag));
  if (body.size() < 0x80) {
    out += char(body.size());
  } else {
    std::string length;
    for (std::size_t n = body.size(); n > 0; n >>= 8) length.insert(length.begin(), char(n & 0xFF));
    out += char(0x80 | length.size());
    out += length;
  }
  return out + std::string(body);
}
inline std::string Cat(std::initializer_list<std::string> parts) {
  std::string out;
  for (const std::string& p : parts) out += p;
  return out;
}
inline std::string Seq(std::initializer_list<std::string> parts) { return Tlv(0x30, Cat(parts)); }
inline std::string Oid(std::string_view dotted) { return Tlv(0x06, TextToOID(dotted)); }
inline std::string Octets(std::string_view body) { return Tlv(0x04, body); }

// Extension { extnID, [critical TRUE,] OCTET STRING value }.
inline std::string Extension(std::string_view oid, bool critical, std::string_view value) {
  return Seq({Oid(oid), critical ? std::string("\x01\x01\xFF", 3) : std::string(), Octets(value)});
}

}  // namespace halvex::test
