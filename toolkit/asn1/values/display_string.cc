// DisplayString: the readable text of a node by its effective tag.
#include <charconv>
#include <cmath>

#include "toolkit/asn1/oid/oid_registry.h"
#include "toolkit/asn1/oid/oid_text.h"
#include "toolkit/asn1/values/internal/time_text.h"
#include "toolkit/asn1/values/internal/value_access.h"
#include "toolkit/asn1/values/node_values.h"
#include "toolkit/asn1/values/string_codecs.h"

namespace halvex {

using namespace values_detail;

namespace {

std::u16string Decoded(bool (*decode)(std::string_view, std::u16string&), std::string_view c) {
  std::u16string text;
  if (!decode(c, text)) CouldNotInterpret();
  return text;
}

std::u16string BooleanText(std::string_view c) {
  // Just the DER octets FF and 00 have a text; another value, such as 01, or a second octet ends
  // in CouldNotInterpret.
  if (c.size() == 1 && c[0] == '\xFF') return u"True";
  if (c.size() == 1 && c[0] == '\0') return u"False";
  CouldNotInterpret();
}

std::u16string BitStringText(std::string_view c) {
  // c[0] is the count of unused bits and needs non-empty contents, which DisplayString ensures by
  // returning early for empty ones. The octets 04 F0 give "(4 unused bits) " and then the
  // hexadecimal of F0.
  const std::u16string unused =
      Latin1ToWide("(" + std::to_string(static_cast<std::uint8_t>(c[0])) + " unused bits) ");
  return unused + HexText(c.substr(1));
}

std::u16string ObjectText(std::string_view c) {
  const std::string dotted = OIDToText(c);
  if (dotted.empty()) CouldNotInterpret();
  return Latin1ToWide(OIDToName(dotted));
}

std::u16string TimeText(const TASN1Struct& node, bool generalized) {
  TCalendarTime t;
  // A time that cannot be read shows as empty text, unlike a malformed BOOLEAN or OID, which ends
  // in CouldNotInterpret.
  if (!GetTime(node, t)) return {};
  return generalized ? GeneralizedTimeText(t) : UTCTimeText(t);
}

std::u16string RealText(const TASN1Struct& node) {
  char text[64];
  // Without a format, to_chars writes the shortest text that reads back as the same double, which
  // fits in 64 characters. It adds no terminator, so the length comes from end.
  auto [end, error] = std::to_chars(text, text + sizeof text, AsReal(node));
  return Latin1ToWide(std::string_view(text, static_cast<std::size_t>(end - text)));
}

}  // namespace

std::u16string DisplayString(TASN1Struct& node) {
  if (node.Constructed()) {
    // An explicit wrapper shows the value inside it, whatever its type; other constructed nodes
    // show the hexadecimal of their whole encoding.
    if (IsExplicitWrapper(node)) return DisplayString(*node.Items(0));
    return HexText(node.EncodeToString());
  }
  std::string_view c = Octets(node);
  // A REAL zero is encoded as empty contents; any other empty value shows
  // as empty text.
  if (c.empty()) return ValueTag(node) == kTagReal ? std::u16string(u"0") : std::u16string();
  switch (ValueTag(node)) {
    case kTagBoolean: return BooleanText(c);
    case kTagBitString: return BitStringText(c);
    case kTagOID: return ObjectText(c);
    case kTagReal: return RealText(node);
    case kTagUTF8String: return Decoded(UTF8ToWide, c);
    case kTagBMPString: return Decoded(BMPToWide, c);
    case kTagUniversalString: return Decoded(UCS4ToWide, c);
    case kTagUTCTime: return TimeText(node, false);
    case kTagGeneralizedTime: return TimeText(node, true);
    default:
      // The other character strings are 8-bit text; INTEGER, OCTET STRING,
      // untyped tagged values and the rest show their octets.
      return IsCharacterStringTag(ValueTag(node)) ? Latin1ToWide(c) : HexText(c);
  }
}

}  // namespace halvex
