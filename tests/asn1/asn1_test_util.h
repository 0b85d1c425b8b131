// Helpers shared by the ASN.1 tests: hexadecimal fixtures and decoding.
#pragma once

#include <string>
#include <string_view>

#include "toolkit/asn1/node/asn1_codec.h"
#include "toolkit/asn1/node/asn1_node.h"
#include "toolkit/asn1/oid/oid_text.h"

namespace halvex::test {

inline std::string Hex(std::string_view text) { return HexToOctets(text); }
inline std::string ToHex(std::string_view octets) { return OctetsToHex(octets, true); }

// Decodes der into a fresh node (ReadOnly when asked).
inline ASN1Ref Decode(std::string_view der, bool read_only = false) {
  ASN1Ref node = ASN1Ref::Create();
  node->SetReadOnly(read_only);
  ASN1FromString(der, node);
  return node;
}

// The message of the exception that fn throws ("" when none).
template <typename Fn>
std::string ErrorOf(Fn fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

}  // namespace halvex::test
