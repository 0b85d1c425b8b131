// The BER/DER decoder behind ASN1FromBuffer and ASN1FromStream. Internal
// to the ASN.1 engine.
#pragma once

#include <cstdint>

#include "toolkit/asn1/node/asn1_node.h"
#include "toolkit/asn1/node/internal/der_header.h"
#include "toolkit/asn1/node/internal/node_parts.h"

namespace halvex {

class DerDecoder {
 public:
  // retained: the encoding that ReadOnly nodes point into (none for a
  // writable decode, which copies contents); the caller keeps it alive.
  explicit DerDecoder(const TRetained* retained) : retained_(retained) {}

  // Error texts count offsets from the first element decoded, which stands
  // at `offset` in the caller's input (0 unless set).
  void SetOriginOffset(std::size_t offset) noexcept { origin_.offset = offset; }

  // Decodes one element at cursor, bounded by limit.
  void Element(TASN1Struct& node, const std::uint8_t*& cursor, const std::uint8_t* limit,
               int depth);

  // Length of the element at cursor (walking indefinite lengths).
  static std::size_t Measure(const TASN1Struct& node, const std::uint8_t* cursor,
                             const std::uint8_t* limit, int depth, const DerOrigin& origin = {});

 private:
  void PrepareSelection(TASN1Struct& node);
  void ResolveChoice(TASN1Struct& node, const DerHeader& header);
  void ApplyHeader(TASN1Struct& node, const DerHeader& header);
  static void StoreHeader(TASN1Struct& node, const DerHeader& header);
  // Checks the header against the node and decodes the contents after it.
  void Contents(TASN1Struct& node, const DerHeader& header, const std::uint8_t*& cursor,
                const std::uint8_t* limit, int depth);
  // The IMPLICIT alternative's explicit twin that also takes this header
  // (-1 when there is none).
  std::int32_t NextTwin(TASN1Struct& node, const DerHeader& header);
  void Primitive(TASN1Struct& node, const std::uint8_t*& cursor);
  void Constructed(TASN1Struct& node, bool any_element, const std::uint8_t*& cursor,
                   const std::uint8_t* limit, int depth);
  // Element for a fresh untyped node (the items Untyped creates).
  void PlainElement(TASN1Struct& node, const std::uint8_t*& cursor, const std::uint8_t* limit,
                    int depth);
  // The item loops of a constructed value; `element` is its first octet.
  void Untyped(TASN1Struct& node, const std::uint8_t* element, const std::uint8_t*& cursor,
               const std::uint8_t* end, bool indefinite, int depth);
  void List(TASN1Struct& node, const std::uint8_t* element, const std::uint8_t*& cursor,
            const std::uint8_t* end, bool indefinite, int depth);
  void Sequence(TASN1Struct& node, const std::uint8_t* element, const std::uint8_t*& cursor,
                const std::uint8_t* end, bool indefinite, int depth);
  void Field(TASN1Struct& owner, std::int32_t index, const std::uint8_t*& cursor,
             const std::uint8_t* limit, int depth);
  void ExplicitFallback(TASN1Struct& owner, std::int32_t index, const std::uint8_t*& cursor,
                        const std::uint8_t* limit, int depth);
  bool Matches(TASN1Struct& field, const DerHeader& header, bool last);
  void Absent(TASN1Struct& field);
  bool AtEndOfContents(const std::uint8_t* cursor, const std::uint8_t* limit) const;
  // An indefinite-length value starting at `element` without end-of-contents.
  [[noreturn]] void MissingEndOfContents(const TASN1Struct& node,
                                         const std::uint8_t* element) const;
  // The number of elements in [cursor, end) (definite lengths), to size
  // an item list once.
  static std::uint32_t CountElements(const std::uint8_t* cursor, const std::uint8_t* end);

  const TRetained* retained_;
  DerOrigin origin_;
  // Octets that second readings of twin alternatives may still decode:
  // nested twins could otherwise double the work at every level.
  std::size_t retry_budget_ = 0;
};

// Gives a field its DEFAULT value, or clears an OPTIONAL one.
void TakeDefaultValue(TASN1Struct& field);
void ClearOptionalField(TASN1Struct& field);

}  // namespace halvex
