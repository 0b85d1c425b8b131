// String values of names.
#include "toolkit/x509/cert/internal/cert_strings.h"

#include "toolkit/asn1/node/asn1_node.h"
#include "toolkit/asn1/values/node_values.h"
#include "toolkit/asn1/values/string_codecs.h"

namespace halvex::cert_strings {

// Converts name strings between their ASN.1 octets and UTF-16, choosing the codec by tag; tags
// without a case of their own are treated as Latin-1. Upper-casing applies to PrintableString
// alone. Decoding reports failure by its result, encoding by an exception.
bool Decode(std::uint32_t tag, std::string_view octets, bool upperCase, std::u16string& text) {
  switch (tag) {
    case kTagUTF8String: return UTF8ToWide(octets, text);
    case kTagBMPString: return BMPToWide(octets, text);
    case kTagPrintableString:
      text = Latin1ToWide(octets);
      if (upperCase) {
        for (char16_t& c : text) {
          // Only ASCII letters change: a (97) becomes A (65).
          if (c >= u'a' && c <= u'z') c = char16_t(c - 32);
        }
      }
      return true;
    default: text = Latin1ToWide(octets); return true;
  }
}

std::string Encode(std::int32_t tag, std::u16string_view text) {
  std::string octets;
  bool ok = false;
  switch (tag) {
    case kTagUTF8String: ok = WideToUTF8(text, octets); break;
    case kTagBMPString: ok = WideToBMP(text, octets); break;
    default: ok = WideToLatin1(text, octets); break;
  }
  // Text that the chosen string type cannot carry throws, so partly converted octets are not
  // returned.
  if (!ok) throw EValueError("Could not interpret contents");
  return octets;
}

}  // namespace halvex::cert_strings
