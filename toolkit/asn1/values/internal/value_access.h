// Helpers shared by the value conversions: which nodes a conversion
// accepts, the one failure text, and writing contents back. Internal to
// toolkit/asn1/values.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "toolkit/asn1/node/asn1_node.h"

namespace halvex::values_detail {

inline constexpr const char* kCouldNotInterpret = "Could not interpret contents";

[[noreturn]] void CouldNotInterpret();

// A tagged node that carries no type of its own: application, context or
// private class, not implicitly tagged.
inline bool IsUntypedTagged(const TASN1Struct& node) {
  return node.Cls() != kClsUniversal && !node.Implicit();
}

// The node's effective universal tag, or kAnyTag for an untyped tagged node.
inline std::uint32_t ValueTag(const TASN1Struct& node) {
  if (node.Implicit()) return node.ImplicitTag();
  return node.Cls() == kClsUniversal ? node.Tag() : kAnyTag;
}

inline bool HasTag(const TASN1Struct& node, std::initializer_list<std::uint32_t> tags) {
  const std::uint32_t tag = ValueTag(node);
  for (std::uint32_t t : tags) {
    if (t == tag) return true;
  }
  return false;
}

// A primitive node of one of the tags (or, with untyped_ok, an untyped
// tagged primitive); raises otherwise.
void RequirePrimitive(const TASN1Struct& node, std::initializer_list<std::uint32_t> tags,
                      bool untyped_ok);

// An explicit tag around one value: a constructed application, context or
// private node, not implicitly tagged, holding exactly one item. The text
// forms pass through it to that item.
inline bool IsExplicitWrapper(const TASN1Struct& node) {
  return node.Constructed() && IsUntypedTagged(node) && node.ItemCount() == 1;
}

// Octets in upper-case hexadecimal separated by blanks.
std::u16string HexText(std::string_view octets);
// Hexadecimal digits in pairs, separated by nothing, blanks, tabs, line
// breaks or colons; false for any other character or an odd digit count.
bool ParseHexText(std::u16string_view text, std::string& octets);

// The contents as the conversions read them (empty for none).
inline std::string_view Octets(const TASN1Struct& node) { return node.ContentView(); }

// Replaces the contents of a primitive node: leaves ReadOnly mode first and
// marks the owners Modified, so the next encoding re-encodes this path.
void WriteContents(TASN1Struct& node, std::string_view octets);

}  // namespace halvex::values_detail
