/*
 * Keeps nodes consistent when wrappers read or write them: it reaches values inside tags, moves
 * encapsulated values to and from their contents, and re-types open-type nodes after their
 * identifier changes. Writes follow one pattern, PrepareWrite before the change and Written after
 * it, so that the node can be altered and is then encoded afresh. Re-identification compares the
 * identifier a node was typed by with what its identifying field holds now, and acts only on a
 * difference.
 */
#include "toolkit/asn1/wrappers/internal/wrapper_nodes.h"

#include "toolkit/asn1/internal/asn1_format.h"
#include "toolkit/asn1/node/asn1_codec.h"
#include "toolkit/asn1/values/string_codecs.h"
#include "toolkit/util/wipe.h"

namespace halvex::wrapper_nodes {

namespace {

constexpr int kMaxDepth = 256;

void MarkersBelow(TASN1Struct& node, int depth) {
  // The depth limit bounds the recursion on deeply nested input; nodes further down keep their
  // setting.
  if (depth > kMaxDepth) return;
  node.SetKeepDecodedMarkers(true);
  for (std::int32_t i = 0; i < node.ItemCount(); ++i) MarkersBelow(*node.Items(i), depth + 1);
  if (node.Encapsulated() != nullptr) MarkersBelow(*node.Encapsulated(), depth + 1);
}

// The alternatives an open-type node is identified among.
const TASN1Struct* Alternatives(const TASN1Struct& node) {
  // A node may carry no alternatives of its own while its template does, so the template is
  // consulted when it is an open type.
  if (node.ChoiceCount() > 0) return &node;
  const TASN1Struct* t = node.Template();
  return t != nullptr && t->TypeIdentified() ? t : &node;
}

bool HasAlternativeFor(const TASN1Struct& node, std::string_view identifier) {
  const TASN1Struct* holder = Alternatives(node);
  for (std::int32_t i = 0; i < holder->ChoiceCount(); ++i) {
    if (holder->Choices(i)->IdentifiedBy() == identifier) return true;
  }
  return false;
}

// Removes every value below node, keeping its fields: an absent value
// stays absent after its type changed.
void ClearValue(TASN1Struct& node, int depth = 0) {
  if (!node.Constructed()) {
    node.DisposeContent();
    return;
  }
  if (depth > kMaxDepth) return;
  // A node with a template here is a list, whose items are values and are removed. Without one the
  // items are fixed fields, so they stay and are emptied one by one.
  if (node.Template() != nullptr) {
    node.AllocContents(0);
    return;
  }
  for (std::int32_t i = 0; i < node.ItemCount(); ++i) ClearValue(*node.Items(i), depth + 1);
}

}  // namespace

bool IsBitString(const TASN1Struct& node) {
  // Behind an implicit tag the class is no longer universal, so the effective tag is compared and
  // the implicit flag is accepted in its place. Constructed strings are excluded, as their
  // contents do not start with an unused-bits octet.
  return node.EffectiveTag() == kTagBitString && (node.Cls() == kClsUniversal || node.Implicit()) &&
         !node.Constructed();
}

bool IsTagWrapper(const TASN1Struct& node) {
  return node.Cls() != kClsUniversal && !node.Implicit() && node.Constructed();
}

TASN1Struct* FieldValue(TASN1Struct* field, bool tagged, bool tag_sequence) {
  if (field == nullptr) return nullptr;
  if (tagged) {
    // A field declared with an explicit tag may also be bound without one, and is then the value
    // itself. A tag with nothing inside yields nullptr.
    if (!IsTagWrapper(*field)) return field;
    return field->ItemCount() > 0 ? field->Items(0) : nullptr;
  }
  if (tag_sequence) {
    TASN1Struct* sequence = field;
    // If the SEQUENCE arrived inside an explicit tag, one more level is removed before its first
    // field is taken.
    if (IsTagWrapper(*sequence) && sequence->ItemCount() > 0) sequence = sequence->Items(0);
    return sequence->ItemCount() > 0 ? sequence->Items(0) : nullptr;
  }
  return field;
}

void DecodeEncapsulated(TASN1Struct& node) {
  TASN1Struct* inner = node.Encapsulated();
  if (inner == nullptr) return;
  std::string_view contents = node.ContentView();
  // The unused-bits octet is not part of the inner encoding. Contents 00 02 01 05 leave 02 01 05,
  // and the decoder must then use exactly three octets or the check below throws.
  if (IsBitString(node) && !contents.empty()) contents.remove_prefix(1);
  if (contents.empty()) return;
  inner->SetKeepDecodedMarkers(node.KeepDecodedMarkers());
  ASN1Ref target(inner);
  std::int64_t used = ASN1FromString(contents, target);
  if (used != static_cast<std::int64_t>(contents.size())) {
    throw Exception("Invalid format: " + node.GetNamePath() +
                    "\r\ndata after the encapsulated value");
  }
}

void EncodeEncapsulated(TASN1Struct& node) {
  TASN1Struct* inner = node.Encapsulated();
  if (inner == nullptr) return;
  std::string der;
  // A primitive value never written stays absent: no contents to decode.
  if (inner->Constructed() || inner->Contents() != nullptr) der = inner->EncodeToString();
  // The encoding is whole octets, so the unused-bits count is 0: an inner 02 01 05 is stored as 00
  // 02 01 05.
  if (IsBitString(node)) der.insert(der.begin(), '\0');
  PrepareWrite(node);
  node.SetContents(der);
  Written(node);
  WipeString(der);
}

void PrepareWrite(TASN1Struct& node) {
  if (node.ReadOnly()) node.SetReadOnly(false);
}

void Written(TASN1Struct& node) { node.MarkModified(); }

void Identify(TASN1Struct& node) {
  node.TypeIdentify();
  const TASN1Struct* holder = Alternatives(node);
  // The index can be -1 when the identifier matches no alternative, and IdentifiedBy is then left
  // as TypeIdentify set it.
  if (node.ChoiceIndex() >= 0 && node.ChoiceIndex() < holder->ChoiceCount()) {
    node.SetIdentifiedBy(holder->Choices(node.ChoiceIndex())->IdentifiedBy());
  }
}

bool IsIdentifiedBy(TASN1Struct& node, const TASN1Struct* id) {
  return id != nullptr && node.TypeIdentified() && node.IdentifyingField() == id;
}

void Reidentify(TASN1Struct& node) {
  if (!node.TypeIdentified()) return;
  TASN1Struct* id = node.IdentifyingField();
  if (id == nullptr) return;
  std::string_view current = id->ContentView();
  // Nothing has changed since the last identification, so the node is not touched and is not
  // marked modified.
  if (!node.IdentifiedBy().empty() && node.IdentifiedBy() == current) return;
  // A value no alternative was ever chosen for is kept as it was decoded
  // while its identifier stays unknown.
  if (node.IdentifiedBy().empty() && !HasAlternativeFor(node, current)) return;
  // An absent value (an optional field left out) is identified but stays
  // absent, and its encoding does not change.
  if (node.IsEmpty()) {
    // Identifying can build the fields of the new type, so they are emptied again. PrepareWrite
    // and Written are left out, as the encoding stays the same.
    Identify(node);
    ClearValue(node);
    return;
  }
  PrepareWrite(node);
  Identify(node);
  Written(node);
}

void ReidentifyItems(TASN1Struct& node, const TASN1Struct* id) {
  for (std::int32_t i = 0; i < node.ItemCount(); ++i) {
    TASN1Struct* item = node.Items(i);
    // The open type may sit inside an explicit tag, and it is the inner node that refers to the
    // identifying field.
    if (IsTagWrapper(*item) && item->ItemCount() > 0) item = item->Items(0);
    if (IsIdentifiedBy(*item, id)) {
      Reidentify(*item);
      continue;
    }
    // A SET OF open types identified by a field beside the list.
    if (item->Template() != nullptr && item->Template()->TypeIdentified()) {
      for (std::int32_t k = 0; k < item->ItemCount(); ++k) {
        if (IsIdentifiedBy(*item->Items(k), id)) Reidentify(*item->Items(k));
      }
    }
  }
}

TValueView::TValueView(TASN1Struct& node, const TASN1Struct* type) : FNode(node), FView(&node) {
  // This is the shape of a CHOICE node that took an implicit alternative: a tag that is not
  // universal, no implicit flag and primitive contents. Its universal type is known only from the
  // template, so class and tag must agree with it before a scratch copy is made.
  bool tag_only = node.Cls() != kClsUniversal && !node.Implicit() && !node.Constructed();
  if (!tag_only || type == nullptr || !type->Implicit() || type->Cls() != node.Cls() ||
      type->Tag() != node.Tag()) {
    return;
  }
  FScratch = ASN1Ref::Create();
  FScratch->SetCls(node.Cls());
  FScratch->SetTag(node.Tag());
  FScratch->SetImplicit(true);
  FScratch->SetImplicitTag(type->ImplicitTag());
  // Missing contents are not copied as empty ones, so an absent value stays absent in the view;
  // Commit keeps the same distinction.
  if (node.Contents() != nullptr) FScratch->SetContents(node.ContentView());
  FView = FScratch.get();
}

void TValueView::Commit() {
  // Without a scratch copy the view is the node itself, and changes have already reached it.
  if (!FScratch) return;
  PrepareWrite(FNode);
  if (FScratch->Contents() != nullptr) {
    FNode.SetContents(FScratch->ContentView());
  } else {
    FNode.DisposeContent();
  }
}

std::u16string Widen(std::string_view text) { return Latin1ToWide(text); }

std::string Narrow(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  // Units up to 0xFF are kept as one octet, so 0xE9 survives, while the euro sign, 0x20AC, becomes
  // "?".
  for (char16_t c : text) out += c <= 0xFF ? static_cast<char>(c) : '?';
  return out;
}

void KeepDecodedMarkers(TASN1Struct& node) { MarkersBelow(node, 0); }

std::string FieldName(const TASN1Struct& node) {
  if (!node.VarName().empty()) return node.VarName();
  const TASN1Struct* owner = node.Owner();
  if (owner == nullptr) return {};
  // The item of an explicit tag has no name of its own, so the tag's name is used instead of a
  // misleading "[0]".
  if (IsTagWrapper(*owner) && owner->ItemCount() == 1 && owner->Items(0) == &node) {
    return owner->VarName();
  }
  std::int32_t index = owner->IndexOfItem(&node);
  if (index < 0) return {};
  return asn1_detail::Fmt("[%d]", index);
}

}  // namespace halvex::wrapper_nodes
