/*
 * Implements the shared gate in front of the value conversions, the hexadecimal text form and the
 * single path for writing contents back. Failures in the node checks all end in one EValueError,
 * while ParseHexText reports bad text by returning false.
 */
#include "toolkit/asn1/values/internal/value_access.h"

#include "toolkit/asn1/oid/oid_text.h"
#include "toolkit/asn1/values/node_values.h"
#include "toolkit/asn1/values/string_codecs.h"

namespace halvex::values_detail {

void CouldNotInterpret() { throw EValueError(kCouldNotInterpret); }

void RequirePrimitive(const TASN1Struct& node, std::initializer_list<std::uint32_t> tags,
                      bool untyped_ok) {
  if (node.Constructed()) CouldNotInterpret();
  if (untyped_ok && IsUntypedTagged(node)) return;
  if (!HasTag(node, tags)) CouldNotInterpret();
}

std::u16string HexText(std::string_view octets) {
  return Latin1ToWide(OctetsToHex(octets, /*separate=*/true));
}

bool ParseHexText(std::u16string_view text, std::string& octets) {
  std::string out;
  int high = -1;
  // high holds the first digit of an unfinished pair, or -1 between octets. For "4F" it becomes 4,
  // then 4 * 16 + 15 gives 0x4F.
  for (char16_t c : text) {
    int digit;
    if (c >= u'0' && c <= u'9') {
      digit = c - u'0';
    } else if (c >= u'A' && c <= u'F') {
      digit = c - u'A' + 10;
    } else if (c >= u'a' && c <= u'f') {
      digit = c - u'a' + 10;
    } else if (c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u':') {
      if (high >= 0) return false;  // separators only between octets
      continue;
    } else {
      return false;
    }
    if (high < 0) {
      high = digit;
    } else {
      out += static_cast<char>(high * 16 + digit);
      high = -1;
    }
  }
  if (high >= 0) return false;
  octets.swap(out);
  return true;
}

void WriteContents(TASN1Struct& node, std::string_view octets) {
  // ReadOnly mode has to end before the contents are replaced.
  if (node.ReadOnly()) node.SetReadOnly(false);
  node.SetContents(octets);
  node.MarkModified();
}

}  // namespace halvex::values_detail
