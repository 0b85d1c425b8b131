// Where the fields of a certificate sit in its node tree, and the small
// shape tests the certificate readers share.
//
// The readers address tbsCertificate's children by position: the version
// is present when the first child is of context class, and every later
// field then moves up by one. A tree decoded against the Certificate type
// holds every declared field as an item, the absent OPTIONAL and DEFAULT
// ones possibly empty; Item() treats such an empty item as missing, so the
// readers work the same on untyped and typed trees.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "toolkit/asn1/node/asn1_node.h"

namespace halvex::cert_layout {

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
  if ((item->Optional || item->HasDefault) && item->IsEmpty()) return nullptr;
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
TASN1Struct* Tbs(const TASN1Struct* cert) noexcept;
// 1 when tbsCertificate starts with the [0] version, else 0.
std::int32_t VersionShift(const TASN1Struct* tbs) noexcept;
// tbsCertificate's field at its position without the version (0 serial,
// 1 signature, 2 issuer, 3 validity, 4 subject, 5 subjectPublicKeyInfo).
TASN1Struct* TbsField(const TASN1Struct* cert, std::int32_t position) noexcept;
enum TbsPosition : std::int32_t {
  kSerial = 0,
  kSignature = 1,
  kIssuer = 2,
  kValidity = 3,
  kSubject = 4,
  kSubjectPublicKeyInfo = 5,
};
// The [0] version holds exactly one primitive INTEGER of one octet, 2.
bool IsVersion3(const TASN1Struct* cert) noexcept;

// The SEQUENCE OF Extension of a version 3 certificate: 0 and the list;
// 8 when the certificate is not version 3; -1 when there is no usable
// extensions block (none, not constructed, or not holding exactly one
// SEQUENCE).
int ExtensionList(const TASN1Struct* cert, TASN1Struct*& list) noexcept;

}  // namespace halvex::cert_layout
