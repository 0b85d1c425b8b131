// EditContent(DisplayString(x)): text that DisplayString shows is either
// refused by EditContent with its error or edits a fresh node of the same
// type to a value that shows the same text again.
#include <cstdint>
#include <string>

#include "fuzz/asn1/values_fuzz_common.h"

namespace {

using namespace halvex;

// A fresh node of the same type as node, holding other contents.
ASN1Ref SameType(TASN1Struct& node) {
  ASN1Ref copy;
  CreateNode(copy, node.Cls(), node.Constructed(), node.Tag());
  if (node.Implicit()) {
    copy->SetImplicit(true);
    copy->SetImplicitTag(node.ImplicitTag());
  }
  if (!node.Constructed()) copy->SetContents(std::string_view("\xEE", 1));
  return copy;
}

// The text of a fresh node of node's type edited to shown; false when
// EditContent refuses the text.
bool EditedText(TASN1Struct& node, const std::u16string& shown, std::u16string& again) {
  ASN1Ref copy = SameType(node);
  try {
    EditContent(*copy, shown);
  } catch (const std::exception&) {
    return false;  // text this type cannot take back (8-bit text in an IA5String, ...)
  }
  try {
    again = DisplayString(*copy);
  } catch (const std::exception&) {
    __builtin_trap();  // what EditContent wrote must show again
  }
  return true;
}

void RoundTrip(TASN1Struct& node) {
  // Typed constructed nodes decode against their type; the round trip of
  // complete encodings is checked on untyped ones.
  if (node.Constructed() && node.Typed()) return;
  // An explicit tag around one value shows that value's text, and edits it
  // in place; a fresh node of the tag's type has no such item to take it,
  // so the round trip is checked on the item itself (visited on its own).
  if (node.Constructed() && node.Cls() != kClsUniversal && !node.Implicit() &&
      node.ItemCount() == 1)
    return;
  std::u16string shown;
  try {
    shown = DisplayString(node);
  } catch (const std::exception&) {
    return;
  }
  if (shown.empty()) return;
  std::u16string again;
  if (!EditedText(node, shown, again)) return;
  if (node.Constructed()) {
    // A ReadOnly tree shows the octets it was decoded from, which may be
    // BER (long-form tags, indefinite lengths); the edited node shows their
    // DER, which must then be stable.
    std::u16string third;
    if (!EditedText(node, again, third) || third != again) __builtin_trap();
    return;
  }
  if (again != shown) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  halvex::fuzz::StartValues();
  const std::string input(reinterpret_cast<const char*>(data), size);
  halvex::fuzz::VisitNodes(input, RoundTrip);
  return 0;
}
