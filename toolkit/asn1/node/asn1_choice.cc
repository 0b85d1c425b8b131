// CHOICE and open types at run time: selecting alternatives, matching an
// incoming identifier, and identifying an open type from its identifying
// field.
#include <algorithm>

#include "toolkit/asn1/internal/asn1_format.h"
#include "toolkit/asn1/node/asn1_node.h"
#include "toolkit/asn1/node/internal/node_access.h"

namespace halvex {

using asn1_detail::Fmt;

namespace {

constexpr const char* kUnit = "Asn1";

void ApplyKeepMarkers(TASN1Struct* node, bool keep, int depth = 0) {
  if (depth > 64) return;
  node->KeepDecodedMarkers = keep;
  for (std::int32_t i = 0; i < node->ItemCount(); ++i)
    ApplyKeepMarkers(node->Items(i), keep, depth + 1);
}

bool IsUntypedAny(const TASN1Struct* node) {
  return node->ChoiceCount() == 0 && node->Cls() == kClsUniversal && node->Tag() == kAnyTag;
}

bool IsExplicitWrapper(const TASN1Struct* node) {
  return node->Cls() != kClsUniversal && !node->Implicit();
}

}  // namespace

TASN1Struct* TASN1Struct::AlternativeHolder() {
  if (!FChoices.empty()) return this;
  if (FTemplate != nullptr && FTemplate->TypeIdentified) return FTemplate;
  return this;
}

void TASN1Struct::ApplyAlternative(TASN1Struct* alternative) {
  std::string var_name = VarName, type_name = TypeName;
  // A field typed through an open type's template keeps that template.
  ASN1Ref open_template;
  if (FChoices.empty() && FTemplate != nullptr && FTemplate->TypeIdentified) {
    open_template.reset(FTemplate);
  }
  CopyTypeInfo(alternative, false);
  if (open_template && FTemplate == nullptr) SetTemplate(open_template.get());
  VarName = var_name;
  TypeName = type_name;
  ApplyKeepMarkers(this, KeepDecodedMarkers);
  if (!alternative->IdentifiedBy.empty()) IdentifiedBy = alternative->IdentifiedBy;
  ChoiceVarName = alternative->VarName;
  ChoiceTypeName = alternative->TypeName;
}

void TASN1Struct::SelectChoice(std::int32_t index) {
  TASN1Struct* holder = AlternativeHolder();
  if (index >= 0) {
    TASN1Struct* alt = holder->Choices(index);
    ApplyAlternative(alt);
    ChoiceIndex = index;
    if (holder != this) holder->ChoiceIndex = index;
    return;
  }
  if (holder != this) holder->SelectChoice(-1);
  ChoiceVarName.clear();
  ChoiceTypeName.clear();
  ChoiceIndex = -1;
  TypeName = "ANY";
  FreeEncapsulated();
  Typed = false;
}

bool TASN1Struct::TrySelectChoice(std::uint8_t cls, bool constructed, std::uint32_t tag) {
  if (FCls == cls && FConstructed == constructed && FTag == tag) return true;
  TASN1Struct* holder = AlternativeHolder();
  for (std::int32_t i = 0; i < holder->ChoiceCount(); ++i) {
    TASN1Struct* alt = holder->FChoices[static_cast<std::size_t>(i)];
    if (alt->ChoiceCount() > 0 && alt->RefCount() > 1) {
      if (!(alt->FCls == cls && alt->FConstructed == constructed && alt->FTag == tag)) continue;
      // A shared CHOICE is replaced by a private copy before it is used.
      TASN1Struct* copy = NewChild(holder, false, false);
      copy->CopyTypeInfo(alt, false);
      holder->FChoices[static_cast<std::size_t>(i)] = copy;
      NodeAccess::ReleaseChild(holder, alt);
      SelectChoice(i);
      return true;
    }
    if (IsUntypedAny(alt)) {
      // A shared "any" alternative is not changed: the selected node takes
      // the identifiers read.
      SelectChoice(i);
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
  if (FChoices.empty() && FCls == kClsUniversal && FTag == kAnyTag) {
    FCls = cls;
    SetConstructed(constructed);
    FTag = tag;
    return true;
  }
  return false;
}

TASN1Struct* TASN1Struct::IdentifyingField() {
  if (FIDFieldCache != nullptr) return FIDFieldCache;
  if (IDField.empty() || FOwner == nullptr) return nullptr;
  TASN1Struct* owner = FOwner;
  if (IsExplicitWrapper(owner) && owner->FOwner != nullptr) owner = owner->FOwner;
  TASN1Struct* found = owner->FindField(IDField);
  if (found == nullptr && owner->FOwner != nullptr && owner->FTemplate != nullptr) {
    found = owner->FOwner->FindField(IDField);
  }
  FIDFieldCache = found;
  if (found != nullptr && FTemplate != nullptr && FTemplate->TypeIdentified) {
    FTemplate->FIDFieldCache = found;
  }
  return found;
}

void TASN1Struct::TypeIdentify() {
  bool template_identified = FTemplate != nullptr && FTemplate->TypeIdentified;
  HALVEX_ASSERT(kUnit, TypeIdentified || template_identified,
                Fmt("%s is not type identified", TypeName));
  TASN1Struct* holder = AlternativeHolder();
  // The identifying field's value can change between decodes; look again.
  FIDFieldCache = nullptr;
  TASN1Struct* id = IdentifyingField();
  if (id != nullptr) {
    std::string_view value = id->ContentView();
    for (std::int32_t i = 0; i < holder->ChoiceCount(); ++i) {
      TASN1Struct* alt = holder->FChoices[static_cast<std::size_t>(i)];
      if (alt->IdentifiedBy.size() != value.size() || alt->IdentifiedBy != value) continue;
      ChoiceIndex = i;
      if (holder != this) holder->ChoiceIndex = i;
      if (ChoiceTypeName == alt->TypeName && !ChoiceTypeName.empty()) return;
      if (alt->ChoiceCount() > 0 && alt->RefCount() > 1) {
        TASN1Struct* copy = NewChild(holder, false, false);
        copy->CopyTypeInfo(alt, false);
        copy->IdentifiedBy = alt->IdentifiedBy;
        holder->FChoices[static_cast<std::size_t>(i)] = copy;
        NodeAccess::ReleaseChild(holder, alt);
        alt = copy;
      }
      ApplyAlternative(alt);
      return;
    }
  }
  ChoiceVarName.clear();
  ChoiceTypeName.clear();
  IdentifiedBy.clear();
  FreeEncapsulated();
  ChoiceIndex = -1;
  if (holder != this) holder->ChoiceIndex = -1;
  DisposeContent();
  if (FImplicit) {
    FImplicitTag = kAnyTag;
  } else {
    FTag = kAnyTag;
  }
  FConstructed = true;
  FHasItemList = true;
}

void TASN1Struct::SetIDField(const std::string& path) {
  HALVEX_ASSERT(kUnit, FOwner != nullptr, Fmt("SetIDField: %s has no owner", VarName));
  IDField = path;
  FIDFieldCache = nullptr;
  TASN1Struct* id = IdentifyingField();
  HALVEX_ASSERT(kUnit, id != nullptr, Fmt("SetIDField: Field %s not found", path));
  std::string name = IsExplicitWrapper(FOwner) ? "/" + FOwner->VarName + "/" : VarName;
  auto& list = id->FIdentifies;
  if (std::find(list.begin(), list.end(), name) == list.end()) list.push_back(name);
}

}  // namespace halvex
