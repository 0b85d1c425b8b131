// The shape tests and item access that the X.509 readers of every unit of
// halvex_x509 share (certificates, revocation lists).
//
// The readers address children by position. A tree decoded against a
// module type holds every declared field as an item, the absent OPTIONAL
// and DEFAULT ones possibly empty; Item() treats such an empty item as
// missing, so the readers work the same on untyped and typed trees.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "toolkit/asn1/node/asn1_node.h"

namespace halvex::x509_nodes {

// The number of items (0 for a primitive node or none).
inline std::int32_t Count(const TASN1Struct* node) noexcept {
  if (node == nullptr) return 0;
  const std::int32_t n = node->ItemCount();
  return n < 0 ? 0 : n;
}

// Item i of node, or nullptr when node is not constructed, i is out of
// range or the item is an absent OPTIONAL or DEFAULT field of a typed
// tree.
inline TASN1Struct* Item(const TASN1Struct* node, std::int32_t i) noexcept {
  if (i < 0 || i >= Count(node)) return nullptr;
  TASN1Struct* item = node->Items(i);
  if ((item->Optional() || item->HasDefault()) && item->IsEmpty()) return nullptr;
  return item;
}

inline bool IsUniversal(const TASN1Struct* node, std::uint32_t tag) noexcept {
  return node != nullptr && node->Cls() == kClsUniversal && node->Tag() == tag;
}
// Universal and primitive with this tag.
inline bool IsPrimitive(const TASN1Struct* node, std::uint32_t tag) noexcept {
  return IsUniversal(node, tag) && !node->Constructed();
}
// Constructed, universal tag 16 / 17.
inline bool IsSequence(const TASN1Struct* node) noexcept {
  return IsUniversal(node, kTagSequence) && node->Constructed();
}
inline bool IsSet(const TASN1Struct* node) noexcept {
  return IsUniversal(node, kTagSet) && node->Constructed();
}
// Context class with this tag number (either form).
inline bool IsContext(const TASN1Struct* node, std::uint32_t tag) noexcept {
  return node != nullptr && node->Cls() == kClsContext && node->Tag() == tag;
}

// The contents octets of a primitive node (empty for others).
inline std::string_view Contents(const TASN1Struct* node) noexcept {
  if (node == nullptr || node->Constructed()) return {};
  return node->ContentView();
}
// A universal primitive NULL without contents.
bool IsNull(const TASN1Struct* node) noexcept;
// The node's encoding: the octets it was decoded from when it is unchanged
// (so a signature over received data stays valid), else its DER.
std::string EncodingOf(TASN1Struct* node);

// The first child of a signed SEQUENCE (tbsCertificate, tbsCertList, the
// store file's certList) when the node is a SEQUENCE whose first child is
// a SEQUENCE; nullptr otherwise.
TASN1Struct* Tbs(const TASN1Struct* signedValue) noexcept;

}  // namespace halvex::x509_nodes
