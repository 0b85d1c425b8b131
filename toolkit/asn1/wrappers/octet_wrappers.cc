// TOctetString and TBitString: raw contents.
#include "toolkit/asn1/oid/oid_text.h"
#include "toolkit/asn1/wrappers/internal/wrapper_nodes.h"
#include "toolkit/asn1/wrappers/value_wrappers.h"
#include "toolkit/util/wipe.h"

namespace halvex {

using wrapper_nodes::PrepareWrite;
using wrapper_nodes::Written;

namespace {

// Valid indexes run from 0 to size - 1, so with empty contents every index throws.
void CheckIndex(std::int32_t index, std::int32_t size) {
  if (index < 0 || index >= size) throw Exception("Index out of range");
}

}  // namespace

const TWrapperClass& TOctetString::StaticClass() {
  static const TWrapperClass cls{"TOctetString", &TASNCustomFieldWrapper::StaticClass(),
                                 &CreateWrapper<TOctetString>};
  return cls;
}
const TWrapperClass& TOctetString::ClassType() const { return StaticClass(); }

TOctetString::TOctetString(TASNCustomWrapper* AOwner, TASN1Struct* AData, TASN1Struct* ATemplate)
    : TASNCustomFieldWrapper(AOwner, AData, ATemplate) {}

std::string TOctetString::Value() const { return OctetsToHex(ValueNode()->ContentView(), false); }

// Takes hex text and decodes it before the node is touched. The decoded copy is wiped after the
// write, as the contents may be sensitive.
void TOctetString::SetValue(const std::string& hex) {
  std::string octets = HexToOctets(hex);
  WriteContents(octets);
  WipeString(octets);
}

std::int32_t TOctetString::Size() const {
  return static_cast<std::int32_t>(ValueNode()->ContentView().size());
}

std::uint8_t TOctetString::Octets(std::int32_t index) const {
  std::string_view contents = ValueNode()->ContentView();
  CheckIndex(index, static_cast<std::int32_t>(contents.size()));
  return static_cast<std::uint8_t>(contents[static_cast<std::size_t>(index)]);
}

// Replaces one octet by rewriting the whole contents. It works on a copy, because the view points
// into the node that WriteContents changes. The index must exist already; this cannot grow the
// string.
void TOctetString::SetOctets(std::int32_t index, std::uint8_t value) {
  std::string contents(ValueNode()->ContentView());
  CheckIndex(index, static_cast<std::int32_t>(contents.size()));
  contents[static_cast<std::size_t>(index)] = static_cast<char>(value);
  WriteContents(contents);
  WipeString(contents);
}

// The common write path of both setters. PrepareWrite comes before the contents change, Written
// and ValueChanged after it, so that they see the new contents.
void TOctetString::WriteContents(std::string_view octets) {
  TOperation operation;
  TASN1Struct* node = ValueNode();
  PrepareWrite(*node);
  node->SetContents(octets);
  Written(*node);
  ValueChanged();
}

const TWrapperClass& TBitString::StaticClass() {
  static const TWrapperClass cls{"TBitString", &TOctetString::StaticClass(),
                                 &CreateWrapper<TBitString>};
  return cls;
}
const TWrapperClass& TBitString::ClassType() const { return StaticClass(); }

TBitString::TBitString(TASNCustomWrapper* AOwner, TASN1Struct* AData, TASN1Struct* ATemplate)
    : TOctetString(AOwner, AData, ATemplate) {}

// The first content octet of a BIT STRING counts the unused bits of the last one. Contents 03 A8
// give 3, so 5 bits are in use. The inherited Value, Size and Octets include that octet: Size is 2
// here and Octets(0) is 3.
std::int32_t TBitString::UnusedBits() const {
  std::string_view contents = ValueNode()->ContentView();
  return contents.empty() ? 0 : static_cast<std::uint8_t>(contents[0]);
}

}  // namespace halvex
