// Node operations the wrappers share: finding a field's value inside its
// tags, decoding and encoding Encapsulated values, open-type
// re-identification and field names. Internal to the wrappers unit.
#pragma once

#include <string>
#include <string_view>

#include "toolkit/asn1/node/asn1_node.h"

namespace halvex::wrapper_nodes {

// True for a BIT STRING, also one behind an implicit tag.
bool IsBitString(const TASN1Struct& node);
// A context, application or private tag wrapped around one value.
bool IsTagWrapper(const TASN1Struct& node);

// The node a field's wrapper binds to: the field itself, the value inside
// an explicit tag (tagged), or the one field of an implicitly tagged
// one-field SEQUENCE (tag_sequence; also when it arrived as an explicit
// tag). nullptr when the field lacks the item.
TASN1Struct* FieldValue(TASN1Struct* field, bool tagged, bool tag_sequence);

// Decodes node's contents (after the unused-bits octet of a BIT STRING)
// into its Encapsulated value; empty contents leave it as it is.
void DecodeEncapsulated(TASN1Struct& node);
// Encodes the Encapsulated value into node's contents (a BIT STRING gets a
// 0 unused-bits octet first); node leaves ReadOnly mode and its owners are
// marked modified.
void EncodeEncapsulated(TASN1Struct& node);

// Prepares a node for writing its value: it leaves ReadOnly mode (its
// owners are marked modified, so they are encoded again).
void PrepareWrite(TASN1Struct& node);
// After writing: the node and its owners re-encode.
void Written(TASN1Struct& node);

// TypeIdentify, and the node's IdentifiedBy set to the identifier of the
// alternative it now holds (also when that alternative has the type of the
// previous one, which TypeIdentify leaves as it was).
void Identify(TASN1Struct& node);
// An open-type node whose identifying field is id.
bool IsIdentifiedBy(TASN1Struct& node, const TASN1Struct* id);
// Identifies node again when its identifying field no longer holds the
// value it was identified by.
void Reidentify(TASN1Struct& node);
// Reidentify for every open-type item of node (also inside explicit tags)
// that id selects.
void ReidentifyItems(TASN1Struct& node, const TASN1Struct* id);

// The node a value wrapper converts: node itself, or, for a CHOICE node
// that took an implicitly tagged alternative (it keeps the alternative's
// class and tag only), a scratch copy tagged implicitly as the alternative
// is; Commit writes a changed scratch copy back.
class TValueView {
 public:
  TValueView(TASN1Struct& node, const TASN1Struct* type);
  TASN1Struct& operator*() const noexcept { return *FView; }
  TASN1Struct* operator->() const noexcept { return FView; }
  void Commit();

 private:
  TASN1Struct& FNode;
  ASN1Ref FScratch;
  TASN1Struct* FView;
};

// Text of 8-bit string types: every octet widened as Latin-1; narrowed
// back, a unit above 0xFF becomes "?".
std::u16string Widen(std::string_view text);
std::string Narrow(std::u16string_view text);

// KeepDecodedMarkers on node and every node below it.
void KeepDecodedMarkers(TASN1Struct& node);

// The node's field name: VarName, the enclosing explicit tag's VarName for
// a value inside one, or "[i]" for a list element.
std::string FieldName(const TASN1Struct& node);

}  // namespace halvex::wrapper_nodes
