// CHOICE and open types at run time: selecting alternatives, matching an
// incoming identifier, and identifying an open type from its identifying
// field.
//
// Applying an alternative derives the node's type information from its
// own and the alternative's; the result is remembered by the node's type
// information (kDeriveAlternative), so every later value of the same type
// that selects the same alternative only takes a reference to it.
#include <algorithm>

#include "toolkit/asn1/internal/asn1_format.h"
#include "toolkit/asn1/node/asn1_node.h"
#include "toolkit/asn1/node/internal/node_access.h"

namespace halvex {

using asn1_detail::Fmt;

namespace {

constexpr const char* kUnit = "Asn1";

// Sets the flag on the node and its items down to depth 64; deeper items keep what they had.
void ApplyKeepMarkers(TASN1Struct* node, bool keep, int depth = 0) {
  if (depth > 64) return;
  node->SetKeepDecodedMarkers(keep);
  for (std::int32_t i = 0; i < node->ItemCount(); ++i)
    ApplyKeepMarkers(node->Items(i), keep, depth + 1);
}

bool IsUntypedAny(const TASN1Struct* node) {
  return node->ChoiceCount() == 0 && node->Cls() == kClsUniversal && node->Tag() == kAnyTag;
}

// A tagged node that is not implicit encloses the element that carries the real type, so searches
// for sibling fields have to step over it.
bool IsExplicitWrapper(const TASN1Struct* node) {
  return node->Cls() != kClsUniversal && !node->Implicit();
}

// Walks the owner chain upwards. The node itself does not count as its own owner, so callers test
// that case separately.
bool IsOwnerOf(const TASN1Struct* candidate, const TASN1Struct* node) {
  for (const TASN1Struct* o = node->Owner(); o != nullptr; o = o->Owner()) {
    if (o == candidate) return true;
  }
  return false;
}

bool SameIdentifiers(const TASN1Struct* n, std::uint8_t cls, bool constructed, std::uint32_t tag) {
  return n->Cls() == cls && n->Constructed() == constructed && n->Tag() == tag;
}

// The alternatives TrySelectChoice tries on node, without making any of
// them the node's own.
const TASN1Struct* HolderOf(const TASN1Struct* node) {
  // Mirrors AlternativeHolder but returns the shared template as it is, where the other takes an
  // own copy. The two conditions must stay in step, or WouldAccept would judge other alternatives
  // than those tried.
  const TTypeInfo& type = NodeAccess::Type(node);
  if (!type.Choices.empty()) return node;
  if (type.Template != nullptr && type.TemplateCounted && type.Template->TypeIdentified()) {
    return type.Template;
  }
  return node;
}

// Whether TrySelectChoice would accept the identifier on node: the same
// walk without selecting anything.
bool WouldAccept(const TASN1Struct* node, std::uint8_t cls, bool constructed, std::uint32_t tag,
                 int depth = 0) {
  // Compared before the depth test, so a node at the limit can still match by its own identifiers,
  // but its alternatives are not searched.
  if (SameIdentifiers(node, cls, constructed, tag)) return true;
  if (depth > 32) return false;
  const TASN1Struct* holder = HolderOf(node);
  for (std::int32_t i = 0; i < holder->ChoiceCount(); ++i) {
    const TASN1Struct* alt = NodeAccess::AlternativeAt(holder, i);
    if (alt->ChoiceCount() == 0 && IsUntypedAny(alt)) return true;
    if (WouldAccept(alt, cls, constructed, tag, depth + 1)) return true;
  }
  // With no alternatives of its own, an untyped node takes whatever identifier arrives, as at the
  // end of TrySelectChoice.
  return NodeAccess::Type(node).Choices.empty() && node->Cls() == kClsUniversal &&
         node->Tag() == kAnyTag;
}

}  // namespace

TASN1Struct* TASN1Struct::AlternativeHolder() {
  // The node's own alternatives come first; a type-identified template is used only when there are
  // none.
  if (!FType->Choices.empty()) return this;
  TASN1Struct* element_type = FType->Template;
  if (element_type != nullptr && FType->TemplateCounted && element_type->TypeIdentified()) {
    // Selecting inside the template changes it: it is the node's own.
    return OwnTemplate();
  }
  return this;
}

void TASN1Struct::ApplyAlternative(TASN1Struct* alternative, std::int64_t choice_index) {
  if (Constructed() != alternative->Constructed()) SetConstructed(alternative->Constructed());
  const TTypeInfo& alt = *alternative->FType;
  TASN1Struct* element_type = alt.Template;
  // If the alternative's template is this node or one of its owners, a counted reference would
  // form a cycle that never reaches zero. Such a template is therefore assigned uncounted.
  const bool recursive = element_type != nullptr && alt.TemplateCounted &&
                         (element_type == this || IsOwnerOf(element_type, this));
  // Both values are read before the type information is replaced, because the lambda and the code
  // after it depend on the state before the change.
  const bool implicit = FType->Implicit;
  const std::uint32_t alt_tag = alternative->FTag;
  auto derive = [&](TTypeInfo& type) {
    // A field typed through an open type's template keeps that template.
    TASN1Struct* open_template = type.Choices.empty() && type.Template != nullptr &&
                                         type.TemplateCounted && type.Template->TypeIdentified()
                                     ? type.Template
                                     : nullptr;
    if (element_type != nullptr) {
      AssignTemplate(type, element_type, alt.TemplateCounted && !recursive);
    } else {
      AssignTemplate(type, open_template, true);
    }
    type.Identifies = alt.Identifies;
    type.TypeIdentifier = alt.TypeIdentifier;
    // An implicit node keeps its own tag in the encoding and notes the real type beside it. For a
    // field tagged [0] IMPLICIT that selects an INTEGER alternative, FTag stays 0 and ImplicitTag
    // becomes 2. An alternative that is itself implicit passes on its recorded tag instead.
    if (type.Implicit) {
      type.ImplicitTag = alt.Implicit ? alt.ImplicitTag : alt_tag;
      type.ImplicitTypeName = alt.Implicit ? alt.ImplicitTypeName : alt.TypeName;
    }
    if (!alt.IdentifiedBy.empty()) type.IdentifiedBy = alt.IdentifiedBy;
    type.ChoiceVarName = alt.VarName;
    type.ChoiceTypeName = alt.TypeName;
    if (choice_index != kKeepIndex) type.ChoiceIndex = static_cast<std::int32_t>(choice_index);
  };
  TASN1Struct* template_before = FType->Template;
  if (recursive) {
    // This result points into the node's own tree, so it is written to the node's type directly
    // and not remembered for other nodes.
    derive(MutableType());
  } else {
    // The key has to hold everything the result depends on. The alternative's tag lives in the
    // node and not in its type information, so it is added when the lambda uses it; otherwise -1
    // stands there and equal results share one entry.
    DeriveType(*this,
               {kDeriveAlternative, &alt, choice_index,
                implicit && !alt.Implicit ? std::int64_t(alt_tag) : -1},
               derive);
  }
  // The flag described the previous template. Left set, it would let a later selection treat the
  // new, shared one as the node's own.
  if (FType->Template != template_before) SetFlag(kOwnsTemplate, false);
  if (!implicit) {
    FCls = alternative->FCls;
    FTag = alternative->FTag;
  }
  FreeEncapsulated();
  if (TASN1Struct* inner = alternative->Encapsulated()) {
    CreateEncapsulated()->CopyTypeInfo(inner, false);
  }
  SetTyped(true);
  // A CHOICE alternative has no fixed item list to copy until something is selected inside it.
  if (Constructed() && alternative->ChoiceCount() == 0) CopyItemTypes(*alternative);
  // Copied items arrive with the alternative's marker setting, so the node's own is applied again.
  ApplyKeepMarkers(this, KeepDecodedMarkers());
}

void TASN1Struct::SelectChoice(std::int32_t index) {
  TASN1Struct* holder = AlternativeHolder();
  if (index >= 0) {
    TASN1Struct* alt = holder->Choices(index);
    ApplyAlternative(alt, index);
    // The template records the index too, so node and holder agree on the selection.
    if (holder != this) holder->SetChoiceIndex(index);
    return;
  }
  // A negative index undoes the selection, in the template first and then in the node, which
  // becomes an untyped "ANY".
  if (holder != this) holder->SelectChoice(-1);
  DeriveType(*this, {kDeriveNoSelection, nullptr, 0, 0}, [](TTypeInfo& type) {
    type.ChoiceVarName.clear();
    type.ChoiceTypeName.clear();
    type.ChoiceIndex = -1;
    type.TypeName = "ANY";
  });
  FreeEncapsulated();
  SetTyped(false);
}

// Tries the alternatives in order and takes the first that fits, so an untyped "any" alternative
// hides those listed after it. If the node already has these identifiers, it returns true without
// selecting anything.
bool TASN1Struct::TrySelectChoice(std::uint8_t cls, bool constructed, std::uint32_t tag) {
  if (SameIdentifiers(this, cls, constructed, tag)) return true;
  TASN1Struct* holder = AlternativeHolder();
  for (std::int32_t i = 0; i < holder->ChoiceCount(); ++i) {
    TASN1Struct* alt = holder->SharedAlternative(i);
    if (alt->ChoiceCount() > 0) {
      // Selecting inside a CHOICE alternative changes it: the holder's
      // own copy does the selecting.
      if (!WouldAccept(alt, cls, constructed, tag)) continue;
      // The inner selection must come first: SelectChoice copies identifiers and type from the
      // alternative, which by then carries those of the inner match.
      holder->OwnAlternative(i)->TrySelectChoice(cls, constructed, tag);
      SelectChoice(i);
      return true;
    }
    if (IsUntypedAny(alt)) {
      // A shared "any" alternative is not changed: the selected node takes
      // the identifiers read.
      SelectChoice(i);
      // Set after SelectChoice, which would otherwise overwrite them with the alternative's
      // untyped tag.
      FCls = cls;
      SetConstructed(constructed);
      FTag = tag;
      return true;
    }
    if (alt->TrySelectChoice(cls, constructed, tag)) {
      SelectChoice(i);
      return true;
    }
  }
  if (FType->Choices.empty() && FCls == kClsUniversal && FTag == kAnyTag) {
    FCls = cls;
    SetConstructed(constructed);
    FTag = tag;
    return true;
  }
  return false;
}

TASN1Struct* TASN1Struct::IdentifyingField() {
  if (FType->IDField.empty() || FOwner == nullptr) return nullptr;
  TASN1Struct* owner = FOwner;
  // Behind an explicit tag the sibling fields belong to the wrapper's owner. If the field is not
  // found there and that owner has a template, the search goes out one more level.
  if (IsExplicitWrapper(owner) && owner->FOwner != nullptr) owner = owner->FOwner;
  TASN1Struct* found = owner->FindField(FType->IDField);
  if (found == nullptr && owner->FOwner != nullptr && owner->FType->Template != nullptr) {
    found = owner->FOwner->FindField(FType->IDField);
  }
  return found;
}

void TASN1Struct::TypeIdentify() {
  const TASN1Struct* declared = FType->Template;
  bool template_identified =
      declared != nullptr && FType->TemplateCounted && declared->TypeIdentified();
  HALVEX_ASSERT(kUnit, TypeIdentified() || template_identified,
                Fmt("%s is not type identified", TypeName()));
  TASN1Struct* holder = AlternativeHolder();
  // The identifying field's value can change between decodes; look again.
  if (TASN1Struct* id = IdentifyingField()) {
    std::string_view value = id->ContentView();
    for (std::int32_t i = 0; i < holder->ChoiceCount(); ++i) {
      TASN1Struct* alt = holder->SharedAlternative(i);
      const std::string& by = alt->IdentifiedBy();
      if (by.size() != value.size() || by != value) continue;
      if (holder != this) holder->SetChoiceIndex(i);
      // The alternative is already applied, so only the index is refreshed and the derived type
      // stays.
      if (ChoiceTypeName() == alt->TypeName() && !ChoiceTypeName().empty()) {
        SetChoiceIndex(i);
        return;
      }
      // An alternative with choices of its own can change when selected in, so the holder's own
      // copy is applied and not the shared one.
      if (alt->ChoiceCount() > 0) alt = holder->OwnAlternative(i);
      ApplyAlternative(alt, i);
      return;
    }
  }
  const bool implicit = Implicit();
  // Reached when no identifying field is found or its value matches no alternative. The earlier
  // selection is cleared and the content dropped. An implicit node keeps its outer tag and only
  // its recorded inner tag becomes "any".
  DeriveType(*this, {kDeriveUnidentified, nullptr, 0, 0}, [implicit](TTypeInfo& type) {
    type.ChoiceVarName.clear();
    type.ChoiceTypeName.clear();
    type.IdentifiedBy.clear();
    type.ChoiceIndex = -1;
    if (implicit) type.ImplicitTag = kAnyTag;
  });
  FreeEncapsulated();
  if (holder != this) holder->SetChoiceIndex(-1);
  DisposeContent();
  if (!implicit) FTag = kAnyTag;
  SetFlag(kConstructed, true);
  SetFlag(kHasItemList, true);
}

void TASN1Struct::SetIDField(const std::string& path) {
  HALVEX_ASSERT(kUnit, FOwner != nullptr, Fmt("SetIDField: %s has no owner", VarName()));
  // Stored first, because IdentifyingField reads the path from the type information.
  SetIDFieldText(path);
  TASN1Struct* id = IdentifyingField();
  HALVEX_ASSERT(kUnit, id != nullptr, Fmt("SetIDField: Field %s not found", path));
  // The back link on the identifying field. Behind an explicit wrapper named "content" it reads
  // "/content/"; otherwise it is the plain field name. Setting the same path twice adds it once.
  std::string name = IsExplicitWrapper(FOwner) ? "/" + FOwner->VarName() + "/" : VarName();
  const auto& list = id->Identifies();
  if (std::find(list.begin(), list.end(), name) == list.end()) {
    id->MutableType().Identifies.push_back(std::move(name));
  }
}

}  // namespace halvex
