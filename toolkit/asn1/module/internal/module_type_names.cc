/*
 * Applies parsed type expressions to nodes and later replaces type references with registered
 * types. SetTypeName handles one level; the texts after a tag, OF or ENCAPSULATES go back through
 * the same functions for the inner type or linked node. A reference leaves the tag at kAnyTag, and
 * ResolveTypeReference looks for exactly that mark. AddField retypes a field that already exists
 * and otherwise hands over to AppendField, which creates the item and types it through
 * SetTypeName.
 */
#include "toolkit/asn1/module/internal/module_type_names.h"

#include "toolkit/asn1/module/internal/module_type_expression.h"
#include "toolkit/asn1/module/module_errors.h"
#include "toolkit/asn1/module/type_registry.h"
#include "toolkit/asn1/node/asn1_pool.h"

namespace halvex {
namespace {

void EnsureItemList(TASN1Struct& node) {
  // A negative count means there is no list yet; an existing list, even an empty one, is left
  // alone.
  if (node.ItemCount() < 0) node.AllocContents(0);
}

// The name a node shows for its identifiers when no declared name applies.
std::string TagTypeName(const TASN1Struct& node) {
  if (node.Cls() == kClsUniversal) return UniversalTypeName(node.Tag());
  return TagText(node.Cls(), node.Tag());
}

// Drops the content and sets the state ResolveTypeReference recognises. The node is constructed so
// that AppendField will accept fields on it.
void MakeUntypedReference(TASN1Struct& node) {
  node.DisposeContent();
  node.SetImplicit(false);
  node.SetCls(kClsUniversal);
  node.SetConstructed(true);
  node.SetTag(kAnyTag);
  EnsureItemList(node);
}

// A fresh Template or Encapsulated node of the given type.
void TypeLinkedNode(TASN1Struct* linked, const std::string& expression) {
  // The node must look untyped before SetTypeName runs, so that a reference takes the untyped
  // branch there.
  linked->SetCls(kClsUniversal);
  linked->SetConstructed(true);
  linked->SetTag(kAnyTag);
  EnsureItemList(*linked);
  SetTypeName(*linked, expression);
  linked->SetTyped(true);
}

// OF and ENCAPSULATES parts of an untagged or implicit expression.
void ApplyLinkedParts(TASN1Struct& node, const TypeExpression& e) {
  // The old linked node is cleared before the new one is created and typed from its own text.
  if (!e.of_text.empty()) {
    node.SetTemplate(nullptr);
    TypeLinkedNode(node.CreateTemplate(), e.of_text);
  }
  if (!e.encapsulates.empty()) {
    node.SetEncapsulated(nullptr);
    TypeLinkedNode(node.CreateEncapsulated(), e.encapsulates);
  }
}

// Markers are only ever switched on: retyping an optional field with an expression that lacks
// OPTIONAL leaves it optional.
void ApplyMarkers(TASN1Struct& node, const TypeExpression& e) {
  if (e.optional) node.SetOptional(true);
  if (e.has_default) {
    node.SetDefaultValue(e.default_octets);
    node.SetHasDefault(true);
  }
}

void ApplyImplicit(TASN1Struct& node, const TypeExpression& e) {
  // The node's own class and tag stay as they are, and the underlying type goes into the implicit
  // fields. "[1] IMPLICIT SET OF X" keeps tag 1 and gets implicit tag 17 plus a Template for X;
  // "[0] IMPLICIT Version" gets kAnyTag and the name "Version".
  if (e.universal >= 0) {
    const std::uint32_t tag = static_cast<std::uint32_t>(e.universal);
    const bool constructed = tag == kTagSequence || tag == kTagSet;
    node.SetConstructed(constructed);
    node.SetImplicitTag(tag);
    node.SetImplicitTypeNameText(UniversalTypeName(tag));
    if (constructed) EnsureItemList(node);
  } else {
    node.SetConstructed(true);
    EnsureItemList(node);
    node.SetImplicitTag(kAnyTag);
    node.SetImplicitTypeNameText(e.word);
  }
  ApplyLinkedParts(node, e);
}

void ApplyExpression(TASN1Struct& node, const TypeExpression& e) {
  if (e.IsEmpty()) {
    // An empty expression keeps class and tag and derives the name from them. The node ends up
    // typed only if it is constructed.
    node.SetTyped(false);
    node.SetTypeNameText(TagTypeName(node));
    node.SetTyped(node.Constructed());
    return;
  }
  if (e.tagged) {
    node.SetCls(e.cls);
    node.SetTag(e.tag);
    if (e.implicit) {
      // Must come before the call below, which asserts that the node is implicit.
      node.SetImplicit(true);
      SetImplicitTypeName(node, e.inner_text);
    } else {
      node.SetImplicit(false);
      node.SetConstructed(true);
      EnsureItemList(node);
      // A wrapper holds exactly one item. A single existing item is retyped in place; any other
      // count is reset and one unnamed item is added.
      if (node.ItemCount() == 1) {
        SetTypeName(*node.Items(0), e.inner_text);
      } else {
        node.AllocContents(0);
        AddField(node, std::string(), e.inner_text);
      }
    }
  } else if (e.universal >= 0) {
    const std::uint32_t tag = static_cast<std::uint32_t>(e.universal);
    node.SetImplicit(false);
    node.SetCls(kClsUniversal);
    node.SetConstructed(tag == kTagSequence || tag == kTagSet);
    node.SetTag(tag);
    if (node.Constructed()) EnsureItemList(node);
    ApplyLinkedParts(node, e);
  } else if (!node.Typed() || node.EffectiveTag() == kAnyTag) {
    // Only an untyped or unresolved node is reset. A node that already has a concrete type keeps
    // its content and takes just the name and markers.
    MakeUntypedReference(node);
  }
  // Markers belong to the outer node, which is why inner_text, passed on above, excludes DEFAULT
  // and OPTIONAL.
  ApplyMarkers(node, e);
  node.SetTypeNameText(e.type_name);
  node.SetTyped(true);
}

TASN1Struct* FindDirectItem(const TASN1Struct& node, const std::string& name) {
  for (std::int32_t i = 0; i < node.ItemCount(); ++i) {
    TASN1Struct* item = node.Items(i);
    if (item != nullptr && item->VarName() == name) return item;
  }
  return nullptr;
}

}  // namespace

bool IsExplicitWrapper(const TASN1Struct& node) {
  // The choice and type-identified tests exclude tagged nodes whose single item is not simply the
  // tagged value.
  return node.Cls() != kClsUniversal && !node.Implicit() && node.Constructed() &&
         node.ItemCount() == 1 && node.ChoiceCount() <= 0 && !node.TypeIdentified();
}

void SetTypeName(TASN1Struct& node, const std::string& expression) {
  ApplyExpression(node, ASN1ParseTypeName(expression));
}

void SetImplicitTypeName(TASN1Struct& node, const std::string& expression) {
  std::size_t first = expression.find_first_not_of(" \t");
  // An implicit node has room for one underlying type and no second tag. AddField can arrive here
  // with such text when it retypes an implicit field.
  if (first != std::string::npos && expression[first] == '[') {
    throw Exception(module_text::kIllegalTypeName);
  }
  HALVEX_ASSERT("Asn1", node.Implicit(),
                "SetImplicitTypeName: " + node.TypeName() + " is not implicitly tagged");
  ApplyImplicit(node, ASN1ParseTypeName(expression));
}

TASN1Struct* AddField(TASN1Struct& node, const std::string& name, const std::string& expression,
                      TASN1Struct* value) {
  if (!name.empty() && name.front() == '/') {
    // "/a/b/name" splits into owner "/a/b" and field "name". The remainder has no slash, so the
    // recursion goes one level deep.
    const std::size_t last = name.rfind('/');
    if (last == 0) throw Exception(module_text::kIllegalVarName);
    TASN1Struct* owner = node.FindField(name.substr(0, last));
    if (owner == nullptr) throw Exception(module_text::kPathNotFound);
    return AddField(*owner, name.substr(last + 1), expression, value);
  }
  // Unnamed items are never looked up, so an empty name appends each time.
  if (!name.empty()) {
    if (TASN1Struct* existing = FindDirectItem(node, name)) {
      // Retyping keeps an existing tag: giving "INTEGER" to a field declared "[0] Version" changes
      // item 0 of the wrapper and leaves [0] in place.
      if (IsExplicitWrapper(*existing)) {
        SetTypeName(*existing->Items(0), expression);
      } else if (existing->Implicit()) {
        SetImplicitTypeName(*existing, expression);
      } else {
        SetTypeName(*existing, expression);
      }
      return existing;
    }
  }
  return AppendField(node, name, expression, value);
}

TASN1Struct* AppendField(TASN1Struct& node, const std::string& name, const std::string& expression,
                         TASN1Struct* value) {
  // A name starting with "[" asks for another element of an OF type. The first call types the node
  // and so creates its Template; later calls find the Template and only add an item.
  if (!name.empty() && name.front() == '[') {
    const TypeExpression e = ASN1ParseTypeName(expression);
    if (e.of_text.empty()) throw Exception(module_text::kPathNotFound);
    if (node.Template() == nullptr) ApplyExpression(node, e);
    return node.AddItem();
  }
  if (!node.Constructed()) throw Exception("Destination is not a constructed type");
  EnsureItemList(node);
  TASN1Struct* item = nullptr;
  if (value != nullptr) {
    node.AddItemCopy(*value);
    item = node.Items(node.ItemCount() - 1);
    // The copy brings its own type, so only OPTIONAL and DEFAULT are taken from the expression.
    const TypeExpression e = ASN1ParseTypeName(expression);
    ApplyMarkers(*item, e);
  } else {
    item = node.AddComposeField(kClsUniversal, true, kAnyTag);
    EnsureItemList(*item);
    SetTypeName(*item, expression);
  }
  item->SetVarName(name);
  item->SetTyped(true);
  return item;
}

bool ResolveTypeReference(TASN1Struct& node) {
  // An implicit node carries its real tag outside, so both the untyped test and the name come from
  // its implicit fields.
  const bool untyped = node.Implicit() ? node.ImplicitTag() == kAnyTag : node.Tag() == kAnyTag;
  if (!untyped) return false;
  const std::string& name = node.Implicit() ? node.ImplicitTypeName() : node.TypeName();
  // ANY stays untyped for good; it is not looked up as a type name.
  if (name.empty() || IsAnyTypeWord(name)) return false;
  ASN1Ref type = TypeRegistry::Instance().FindAny(name);
  if (!type) return false;
  node.TypeReferenceCopy(type.get());
  return true;
}

bool ResolvePendingReference(TASN1Struct& node) {
  TypeRegistry& registry = TypeRegistry::Instance();
  ASN1Ref type = registry.Find(node.ModuleName(), node.TypeIdentifier());
  if (!type) type = registry.FindAny(node.TypeIdentifier());
  if (!type) return false;
  node.TypeReferenceCopy(type.get());
  // Cleared only after a type was copied, so a failed lookup leaves the node pending and the call
  // can be repeated.
  node.SetTypeReferencePending(false);
  return true;
}

}  // namespace halvex
