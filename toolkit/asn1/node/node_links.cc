// TASN1Struct: alternatives, the template and the encapsulated node.
//
// A node typed from a template shares the template's alternatives and
// element type. An alternative that is a CHOICE, and a template that has
// alternatives, are what a selection changes; the node gets its own copy
// of one the moment it hands it out or selects inside it (OwnAlternative,
// OwnTemplate), so the type it came from is never changed by its values.
#include <algorithm>
#include <cctype>
#include <unordered_set>

#include "toolkit/asn1/internal/asn1_format.h"
#include "toolkit/asn1/node/asn1_node.h"
#include "toolkit/asn1/node/internal/node_access.h"
#include "toolkit/asn1/node/node_services.h"

namespace halvex {

using asn1_detail::Fmt;

namespace {

// Hands out the alternatives, element type and encapsulated node of a value without letting it
// alter the type it shares with others. Private copies of single alternatives collect in the extra
// record by index; OwnAllAlternatives later moves them into a private TTypeInfo, which edits to
// the list itself need. kOwnsChoices and kOwnsTemplate record that a link belongs to the node, and
// stop further copying. Replaced links are released only after the new ones are in place.
constexpr const char* kUnit = "Asn1";

bool EqualsNoCase(std::string_view a, std::string_view b) {
  // Sizes are compared first because std::equal reads as many characters from b as a has. The
  // casts keep negative char values away from tolower.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

std::int32_t TASN1Struct::ChoiceCount() const noexcept {
  return static_cast<std::int32_t>(FType->Choices.size());
}

TASN1Struct* TASN1Struct::SharedAlternative(std::int32_t index) const noexcept {
  // The node's own copy hides the type's alternative at the same index. The index is not checked
  // here; Choices does that.
  if (TNodeExtra* extra = Extra()) {
    for (const auto& own : extra->own_alternatives) {
      if (own.first == index) return own.second;
    }
  }
  return FType->Choices[static_cast<std::size_t>(index)];
}

TASN1Struct* TASN1Struct::Choices(std::int32_t index) const {
  std::int32_t count = ChoiceCount();
  HALVEX_ASSERT(kUnit, index >= 0 && index < count,
                Fmt("Choice Index %d out of range (%d)\r\nTypeName: %s\r\nVarName: %s", index,
                    count, TypeName(), VarName()));
  TASN1Struct* alt = SharedAlternative(index);
  // Only an alternative that has alternatives itself, and has no copy yet, is copied; a plain one
  // is returned shared. So this const method may still create a node and an extra record.
  if (alt->ChoiceCount() > 0 && (FFlags & kOwnsChoices) == 0 &&
      alt == FType->Choices[static_cast<std::size_t>(index)]) {
    return const_cast<TASN1Struct*>(this)->OwnAlternative(index);
  }
  return alt;
}

TASN1Struct* TASN1Struct::OwnAlternative(std::int32_t index) {
  TASN1Struct* shared = FType->Choices[static_cast<std::size_t>(index)];
  // Once the whole list is owned its entries may be changed directly. Otherwise a copy made
  // earlier is returned, so repeated calls give the same node.
  if ((FFlags & kOwnsChoices) != 0) return shared;
  TASN1Struct* present = SharedAlternative(index);
  if (present != shared) return present;
  TASN1Struct* copy = NewChild(this, false, false);
  try {
    copy->CopyTypeInfo(shared, false);
    EnsureExtra().own_alternatives.emplace_back(index, copy);
  } catch (...) {
    // The copy is not in the record yet, so nothing else would release it.
    NodeAccess::ReleaseChild(this, copy);
    throw;
  }
  return copy;
}

// Makes the alternative list the node's own: its own copies of the CHOICE
// alternatives (the ones it made already, and new ones), shared plain ones.
void TASN1Struct::OwnAllAlternatives() {
  if ((FFlags & kOwnsChoices) != 0) return;
  std::int32_t count = ChoiceCount();
  for (std::int32_t i = 0; i < count; ++i) {
    if (SharedAlternative(i)->ChoiceCount() > 0) OwnAlternative(i);
  }
  TNodeExtra* extra = Extra();
  if (extra != nullptr && !extra->own_alternatives.empty()) {
    // Copies are made before this call, so the type information is made private once and then
    // patched slot by slot.
    TTypeInfo& type = MutableType();
    for (auto& own : extra->own_alternatives) {
      TASN1Struct*& slot = type.Choices[static_cast<std::size_t>(own.first)];
      // The private list has its own count on the shared alternative, and that count is released
      // once the slot holds the copy.
      TASN1Struct* old = slot;
      slot = own.second;  // the list takes the node's count
      old->Release();
    }
    // Cleared without releasing: the counts now belong to the list.
    extra->own_alternatives.clear();
  }
  // Set last, because OwnAlternative makes no copies once it is set.
  SetFlag(kOwnsChoices, true);
}

void TASN1Struct::ForgetOwnAlternatives() noexcept {
  TNodeExtra* extra = Extra();
  if (extra == nullptr || extra->own_alternatives.empty()) return;
  std::vector<std::pair<std::int32_t, TASN1Struct*>> own;
  // Emptied before the releases, so the record never lists a node that is going away. One failing
  // release does not stop the others.
  own.swap(extra->own_alternatives);
  for (auto& entry : own) {
    try {
      NodeAccess::ReleaseChild(this, entry.second);
    } catch (...) {
    }
  }
}

void TASN1Struct::SetChoiceCount(std::int32_t count) {
  HALVEX_ASSERT(kUnit, count >= 0, Fmt("Could not allocate %d items", count));
  auto wanted = static_cast<std::size_t>(count);
  // An equal count is not enough to return: a list still shared goes on to become the node's own.
  if (wanted == FType->Choices.size() && (FFlags & kOwnsChoices) != 0) return;
  if (wanted == 0) {
    // No alternative will survive, so the private copies are discarded rather than moved into the
    // list first.
    ForgetOwnAlternatives();
    SetFlag(kOwnsChoices, true);
    if (FType->Choices.empty()) return;
  } else {
    OwnAllAlternatives();
  }
  if (wanted == FType->Choices.size()) return;
  TTypeInfo& type = MutableType();
  while (type.Choices.size() > wanted) {
    TASN1Struct* alt = type.Choices.back();
    type.Choices.pop_back();
    NodeAccess::ReleaseChild(this, alt);
  }
  while (type.Choices.size() < wanted) type.Choices.push_back(NewChild(this, false, false));
  // A selection past the new end is cleared: with 2 alternatives left, index 2 becomes -1.
  if (type.ChoiceIndex >= count) type.ChoiceIndex = -1;
}

TASN1Struct* TASN1Struct::AddChoice(const std::string& var_name, const std::string& type_name) {
  SetChoiceCount(ChoiceCount() + 1);
  TASN1Struct* alt = FType->Choices.back();
  alt->SetVarName(var_name);
  // A registered compiler service resolves the name. Without one, only universal type names are
  // recognized, in any letter case.
  if (TModuleCompilerService* compiler = ModuleCompilerService()) {
    compiler->SetTypeName(*alt, type_name);
    return alt;
  }
  for (std::uint32_t tag = 0; tag <= 30; ++tag) {
    if (EqualsNoCase(type_name, UniversalTypeNames[tag])) {
      alt->SetConstructed(tag == kTagSequence || tag == kTagSet);
      alt->SetCls(kClsUniversal);
      alt->SetTag(tag);
      alt->SetTyped(true);
      return alt;
    }
  }
  // An unknown name is kept as text on a constructed alternative with the any-tag.
  alt->SetConstructed(true);
  alt->FTag = kAnyTag;
  alt->SetTypeNameText(type_name);
  alt->SetTyped(true);
  return alt;
}

// ---- template -----------------------------------------------------------------

TASN1Struct* TASN1Struct::Template() const {
  TASN1Struct* element_type = FType->Template;
  // A template is copied on access only if it has alternatives and is counted; an uncounted one is
  // returned as it is. This const method may therefore change the node.
  if (element_type != nullptr && FType->TemplateCounted && (FFlags & kOwnsTemplate) == 0 &&
      element_type->ChoiceCount() > 0) {
    return const_cast<TASN1Struct*>(this)->OwnTemplate();
  }
  return element_type;
}

TASN1Struct* TASN1Struct::OwnTemplate() {
  TASN1Struct* element_type = FType->Template;
  if (element_type == nullptr || (FFlags & kOwnsTemplate) != 0 || !FType->TemplateCounted) {
    return element_type;
  }
  if (element_type->ChoiceCount() == 0) {
    // Without alternatives a selection has nothing to change in it, so marking it owned is enough.
    SetFlag(kOwnsTemplate, true);  // shared by reference, as the type has it
    return element_type;
  }
  // This handle gives up its count on leaving, also when copying throws; SetTemplate takes a
  // separate one for the type.
  ASN1Ref copy = ASN1Ref::Create();
  copy->CopyTypeInfo(element_type, false);
  SetTemplate(copy.get());
  return FType->Template;
}

void TASN1Struct::SetTemplate(TASN1Struct* node) {
  if (node == FType->Template) return;
  // Taken before the old template is let go, since that release might otherwise free the new node
  // too.
  if (node != nullptr) node->AddRef();
  TTypeInfo& type = MutableType();
  // Read after MutableType, so it is the private type information's link, and its count, that gets
  // replaced.
  TASN1Struct* old = type.Template;
  bool counted = type.TemplateCounted;
  type.Template = node;
  type.TemplateCounted = true;
  SetFlag(kOwnsTemplate, true);
  if (old != nullptr && counted && NodePool::IsLive(old)) old->Release();
}

TASN1Struct* TASN1Struct::CreateTemplate() {
  // An existing template is kept. Returning through Template() means the caller may get the node's
  // own copy of it.
  if (FType->Template == nullptr) {
    ASN1Ref fresh = ASN1Ref::Create();
    SetTemplate(fresh.get());
  }
  return Template();
}

// ---- encapsulated -----------------------------------------------------------------

TASN1Struct* TASN1Struct::Encapsulated() const noexcept {
  TNodeExtra* extra = Extra();
  return extra != nullptr ? extra->encapsulated : nullptr;
}

void TASN1Struct::SetEncapsulated(TASN1Struct* node) {
  TASN1Struct* old = Encapsulated();
  if (node == old) return;
  if (node != nullptr) {
    node->AddRef();
    // Moving to this owner, it keeps the encoding its span points into.
    if (node->FOwner != this) NodeAccess::PinRetained(node, RetainedOf(node));
    node->FOwner = this;
    EnsureExtra().encapsulated = node;
  } else {
    // The extra record exists here: node is null and differs from old, so old was stored in it.
    Extra()->encapsulated = nullptr;
  }
  // Released after the link is replaced; ReleaseChild ignores null and clears the old node's owner
  // if it was this one.
  NodeAccess::ReleaseChild(this, old);
}

TASN1Struct* TASN1Struct::CreateEncapsulated() {
  if (Encapsulated() == nullptr) {
    ASN1Ref fresh = ASN1Ref::Create();
    SetEncapsulated(fresh.get());
  }
  return Encapsulated();
}

// ---- separating a shared tree -------------------------------------------------

void TASN1Struct::SeparateBelow(std::unordered_set<TASN1Struct*>& seen, int depth) {
  // The seen set ends cycles in types that hold themselves, and the depth limit bounds the
  // recursion.
  if (depth > 256 || !seen.insert(this).second) return;
  // Must precede the loop, so that it walks the node's own copies of nested CHOICEs and not the
  // type's.
  OwnAllAlternatives();
  for (TASN1Struct* alt : FType->Choices) alt->SeparateBelow(seen, depth + 1);
  if (TASN1Struct* element_type = Template()) element_type->SeparateBelow(seen, depth + 1);
  for (std::int32_t i = 0; i < ItemCount(); ++i) Items(i)->SeparateBelow(seen, depth + 1);
  if (TASN1Struct* inner = Encapsulated()) inner->SeparateBelow(seen, depth + 1);
}

void TASN1Struct::SeparateSharedTypes() {
  // Held for the whole walk, so other threads cannot create or destroy nodes midway. Creating
  // copies enters the same lock again.
  PoolLock lock;
  std::unordered_set<TASN1Struct*> seen;
  SeparateBelow(seen, 0);
}

}  // namespace halvex
