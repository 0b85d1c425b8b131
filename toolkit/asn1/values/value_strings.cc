// Character-string contents as wide strings.
#include "toolkit/asn1/values/internal/value_access.h"
#include "toolkit/asn1/values/node_values.h"
#include "toolkit/asn1/values/string_codecs.h"

namespace halvex {

using namespace values_detail;

namespace {

// PrintableString as names compare it: no blanks at either end and every
// run of blanks inside reduced to one.
std::u16string TrimmedPrintable(std::string_view octets) {
  std::u16string out;
  out.reserve(octets.size());
  bool blank = false;
  for (char c : octets) {
    if (c == ' ') {
      blank = true;
      continue;
    }
    if (blank && !out.empty()) out += u' ';
    blank = false;
    out += static_cast<char16_t>(static_cast<std::uint8_t>(c));
  }
  return out;
}

}  // namespace

std::u16string AsWideString(const TASN1Struct& node) {
  if (node.Constructed()) {
    if (node.ItemCount() != 1) CouldNotInterpret();
    return AsWideString(*node.Items(0));
  }
  std::string_view octets = Octets(node);
  std::u16string text;
  switch (ValueTag(node)) {
    case kTagBMPString:
      if (!BMPToWide(octets, text)) CouldNotInterpret();
      return text;
    case kTagUTF8String:
      if (!UTF8ToWide(octets, text)) CouldNotInterpret();
      return text;
    case kTagUniversalString:
      if (!UCS4ToWide(octets, text)) CouldNotInterpret();
      return text;
    case kTagPrintableString: return TrimmedPrintable(octets);
    default: return Latin1ToWide(octets);
  }
}

}  // namespace halvex
