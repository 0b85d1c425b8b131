/*
 * Binds a CHOICE or open-type node to the wrapper of whichever alternative it currently holds.
 * Refreshing works out the alternative from the identifier, the node's own choice index or its
 * tag, and records it; the wrapper itself is built later, when Selected is first called. Two
 * numberings run side by side: positions in the alternative list, where the two forms of one
 * tagged alternative are separate, and choices, where they count as one. Each change of selection
 * alters the node first, then retires the old wrapper, records the new position and calls Changed.
 * A node turned raw leaves this scheme until a selection is set or cleared.
 */
#include "toolkit/asn1/wrappers/choice_wrapper.h"

#include "toolkit/asn1/internal/asn1_format.h"
#include "toolkit/asn1/wrappers/internal/wrapper_nodes.h"
#include "toolkit/asn1/wrappers/value_wrappers.h"
#include "toolkit/util/wipe.h"

namespace halvex {

using asn1_detail::Fmt;
using wrapper_nodes::PrepareWrite;
using wrapper_nodes::Written;

namespace {

constexpr const char* kUnit = "Asn1";

// Whether node's alternatives are the template's (the node is that CHOICE
// or open type itself, with the same alternatives as declared).
bool SameAlternatives(const TASN1Struct& node, const TASN1Struct& type) {
  // Zero alternatives count as different, so a node that carries none of its own falls back to the
  // template's list in AlternativeList.
  std::int32_t n = node.ChoiceCount();
  if (n == 0 || n != type.ChoiceCount()) return false;
  for (std::int32_t i = 0; i < n; ++i) {
    const TASN1Struct* a = node.Choices(i);
    const TASN1Struct* b = type.Choices(i);
    if (a != b && (a->VarName() != b->VarName() || a->TypeName() != b->TypeName())) return false;
  }
  return true;
}

// Whether an alternative accepts the identifiers the node holds.
bool Accepts(const TASN1Struct& alternative, const TASN1Struct& node, int depth = 0) {
  if (alternative.ChoiceCount() > 0 && !alternative.TypeIdentified()) {
    // The limit stops the descent through CHOICEs nested in CHOICEs, which a self-referencing type
    // could otherwise continue without end. Past it the alternative counts as not matching.
    if (depth > 16) return false;
    for (std::int32_t i = 0; i < alternative.ChoiceCount(); ++i) {
      if (Accepts(*alternative.Choices(i), node, depth + 1)) return true;
    }
    return false;
  }
  // An alternative of any type matches every node, and FindAlternative takes the first match, so
  // alternatives listed after such a one are not reached by tag.
  if (alternative.Cls() == kClsUniversal && alternative.Tag() == kAnyTag) return true;
  // The constructed flag tells twins apart when X is primitive: the implicit form is primitive,
  // while the explicit tag around X is constructed, with the same class and tag.
  return alternative.Cls() == node.Cls() && alternative.Tag() == node.Tag() &&
         alternative.Constructed() == node.Constructed();
}

bool InRange(std::int32_t index, const TASN1Struct& list) {
  return index >= 0 && index < list.ChoiceCount();
}

}  // namespace

const TWrapperClass& TASNChoiceWrapper::StaticClass() {
  static const TWrapperClass cls{"TASNChoiceWrapper", &TASNConstructedWrapper::StaticClass(),
                                 nullptr};
  return cls;
}
const TWrapperClass& TASNChoiceWrapper::ClassType() const { return StaticClass(); }

TASNChoiceWrapper::TASNChoiceWrapper(TASNCustomWrapper* AOwner, TASN1Struct* AData,
                                     TASN1Struct* ATemplate)
    : TASNConstructedWrapper(AOwner, AData, ATemplate) {}

TASNChoiceWrapper::~TASNChoiceWrapper() = default;

// Positions refer to the class list, so replacing the list drops the selected wrapper and its
// position. The next refresh finds the alternative again.
void TASNChoiceWrapper::SetAlternativeClasses(std::vector<const TWrapperClass*> classes) {
  FAlternativeClasses = std::move(classes);
  Retire(std::move(FSelected));
  FAlternative = -1;
}

// ---- where the alternatives are ----------------------------------------------------

TASN1Struct* TASNChoiceWrapper::AlternativeList() const {
  TASN1Struct* node = Data();
  TASN1Struct* type = Template();
  // When the node is the CHOICE itself its own list is used, because the node then also carries
  // the current choice index. Callers test list == node to tell the two cases apart.
  if (type == nullptr || type == node || SameAlternatives(*node, *type)) return node;
  return type;
}

bool TASNChoiceWrapper::IsOpenType() const {
  const TASN1Struct* type = Template() != nullptr ? Template() : Data();
  return type->TypeIdentified();
}

std::int32_t TASNChoiceWrapper::FindAlternative() {
  TASN1Struct* node = Data();
  TASN1Struct* list = AlternativeList();
  if (IsOpenType()) {
    // The identifying field may have been written since the node was last identified, so the node
    // is brought up to date before its identifier is compared.
    wrapper_nodes::Reidentify(*node);
    if (node->IdentifiedBy().empty()) return -1;
    // The node's own index is tried first: if two alternatives share an identifier, the search
    // below would return the first even when the node holds the second.
    std::int32_t ci = node->ChoiceIndex();
    if (list == node && InRange(ci, *list) &&
        list->Choices(ci)->IdentifiedBy() == node->IdentifiedBy())
      return ci;
    for (std::int32_t i = 0; i < list->ChoiceCount(); ++i) {
      if (list->Choices(i)->IdentifiedBy() == node->IdentifiedBy()) return i;
    }
    return -1;
  }
  if (list == node) {
    // The stored index counts only while it is in range and the recorded name, if there is one,
    // still agrees with it. Otherwise the tag decides below.
    std::int32_t ci = node->ChoiceIndex();
    if (InRange(ci, *list) &&
        (node->ChoiceVarName().empty() || node->ChoiceVarName() == list->Choices(ci)->VarName()))
      return ci;
  } else if (InRange(node->ChoiceIndex(), *node) && node->Choices(node->ChoiceIndex()) == list) {
    // An open type whose alternative is this CHOICE keeps the selection in
    // that alternative.
    if (InRange(list->ChoiceIndex(), *list)) return list->ChoiceIndex();
  }
  // ClearSelection leaves this tag behind, so it means that nothing is selected. Without this test
  // an alternative of any type would accept the cleared node.
  if (node->Tag() == kAnyTag) return -1;
  for (std::int32_t i = 0; i < list->ChoiceCount(); ++i) {
    if (Accepts(*list->Choices(i), *node)) return i;
  }
  return -1;
}

// Twins are neighbours with the same VarName, so a new choice starts where the name changes. With
// names a, b, b, c, positions 0, 1, 2, 3 give choices 1, 2, 2, 3. Position -1, like any other out
// of range, gives 0.
std::int32_t TASNChoiceWrapper::ChoiceOfAlternative(std::int32_t alternative) const {
  TASN1Struct* list = AlternativeList();
  if (!InRange(alternative, *list)) return 0;
  std::int32_t choice = 0;
  for (std::int32_t i = 0; i <= alternative; ++i) {
    if (i == 0 || list->Choices(i)->VarName() != list->Choices(i - 1)->VarName()) ++choice;
  }
  return choice;
}

// The reverse mapping returns the first twin. With names a, b, b, c, choice 2 gives position 1 and
// choice 3 gives position 3, while 0 and 4 give -1.
std::int32_t TASNChoiceWrapper::AlternativeOfChoice(std::int32_t choice) const {
  TASN1Struct* list = AlternativeList();
  std::int32_t seen = 0;
  for (std::int32_t i = 0; i < list->ChoiceCount(); ++i) {
    if (i == 0 || list->Choices(i)->VarName() != list->Choices(i - 1)->VarName()) {
      if (++seen == choice) return i;
    }
  }
  return -1;
}

TASN1Struct* TASNChoiceWrapper::SelectedData(std::int32_t alternative) const {
  TASN1Struct* node = Data();
  const TASN1Struct* alt = AlternativeList()->Choices(alternative);
  // For an explicit tag the wrapper binds to the value inside it. SelectedTemplate steps inside in
  // the same way, so that data and template describe the same level.
  if (wrapper_nodes::IsTagWrapper(*alt) && node->Constructed() && node->ItemCount() > 0) {
    return node->Items(0);
  }
  return node;
}

TASN1Struct* TASNChoiceWrapper::SelectedTemplate(std::int32_t alternative) const {
  TASN1Struct* alt = AlternativeList()->Choices(alternative);
  if (wrapper_nodes::IsTagWrapper(*alt) && alt->ItemCount() > 0) return alt->Items(0);
  return alt;
}

std::int32_t TASNChoiceWrapper::ChoiceCount() const {
  TASN1Struct* list = AlternativeList();
  // The choice number of the last position is also the count: names a, b, b, c give 3, not 4.
  return list->ChoiceCount() > 0 ? ChoiceOfAlternative(list->ChoiceCount() - 1) : 0;
}

TASN1Struct* TASNChoiceWrapper::AlternativeTemplate(std::int32_t choice) const {
  std::int32_t alternative = AlternativeOfChoice(choice);
  return alternative < 0 ? nullptr : SelectedTemplate(alternative);
}

// ---- selection ------------------------------------------------------------------

std::int32_t TASNChoiceWrapper::GetChoiceIndex() const { return ChoiceOfAlternative(FAlternative); }

TASNCustomFieldWrapper* TASNChoiceWrapper::Selected() const {
  // The wrapper is created on first use and kept, which is why FSelected is mutable. Without a
  // class for the position, or with a class that has no Create function, the result is nullptr.
  if (!FSelected && FAlternative >= 0 &&
      FAlternative < static_cast<std::int32_t>(FAlternativeClasses.size())) {
    const TWrapperClass* cls = FAlternativeClasses[static_cast<std::size_t>(FAlternative)];
    if (cls != nullptr && cls->Create != nullptr) {
      TOperation operation;
      FSelected = cls->Create(const_cast<TASNChoiceWrapper*>(this), SelectedData(FAlternative),
                              SelectedTemplate(FAlternative));
    }
  }
  return dynamic_cast<TASNCustomFieldWrapper*>(FSelected.get());
}

void TASNChoiceWrapper::SetChoiceIndex(std::int32_t index) {
  TOperation operation;
  // Any negative index clears the selection, not just -1.
  if (index < 0) {
    ClearSelection();
    Changed();
    return;
  }
  TASN1Struct* node = Data();
  TASN1Struct* list = AlternativeList();
  // The argument is 0-based and choices are 1-based. With names a, b, b, c, index 2 becomes choice
  // 3, which is position 3.
  std::int32_t alternative = AlternativeOfChoice(index + 1);
  HALVEX_ASSERT(
      kUnit, alternative >= 0,
      Fmt("Choice Index %d out of range (%d)\r\nTypeName: %s\r\nVarName: %s", index,
          ChoiceOfAlternative(list->ChoiceCount() - 1), node->TypeName(), node->VarName()));
  PrepareWrite(*node);
  // For an open type the identifying field decides the alternative, so it is written first and
  // Identify then selects by it. Selecting the alternative alone would leave the two in
  // disagreement.
  if (IsOpenType()) {
    TASN1Struct* id = node->IdentifyingField();
    if (id == nullptr) {
      throw Exception(Fmt("%s: identifying field %s not found", node->TypeName(), node->IDField()));
    }
    PrepareWrite(*id);
    id->SetContents(list->Choices(alternative)->IdentifiedBy());
    Written(*id);
    wrapper_nodes::Identify(*node);
  } else if (list == node) {
    // Choices are compared, not positions, so a node that already holds the alternative in either
    // twin form is not selected again and keeps its value.
    if (ChoiceOfAlternative(node->ChoiceIndex()) != index + 1) node->SelectChoice(alternative);
  } else if (InRange(node->ChoiceIndex(), *node) && node->Choices(node->ChoiceIndex()) == list) {
    list->SelectChoice(alternative);
    node->SelectChoice(node->ChoiceIndex());
  } else {
    throw Exception(Fmt("%s: alternative %d cannot be selected here", node->TypeName(), index));
  }
  Written(*node);
  FRaw = false;
  Retire(std::move(FSelected));
  FAlternative = alternative;
  Changed();
}

void TASNChoiceWrapper::ClearSelection() {
  TASN1Struct* node = Data();
  PrepareWrite(*node);
  // The type name is saved before the node is reset and put back afterwards, so that the emptied
  // node still carries its declared type in error messages.
  std::string type_name = node->TypeName();
  node->SelectChoice(-1);
  node->DisposeContent();
  node->SetTypeNameText(type_name);
  node->SetTyped(true);
  node->SetConstructed(true);
  node->SetCls(kClsUniversal);
  node->SetTag(kAnyTag);
  Written(*node);
  FRaw = false;
  Retire(std::move(FSelected));
  FAlternative = -1;
}

void TASNChoiceWrapper::MakeRaw() {
  TOperation operation;
  TASN1Struct* node = Data();
  PrepareWrite(*node);
  // The octets are taken before the node is reshaped, because the steps below change what it
  // holds. A SEQUENCE encoded as 30 03 02 01 05 keeps all five octets, while a primitive INTEGER
  // 02 01 05 keeps only its contents, 05.
  std::string octets =
      node->Constructed() ? node->EncodeToString() : std::string(node->ContentView());
  std::string type_name = node->TypeName();
  node->SelectChoice(-1);
  node->FreeEncapsulated();
  node->SetConstructed(false);
  node->SetTyped(true);
  node->SetCls(kClsUniversal);
  node->SetTag(kTagOctetString);
  node->SetTypeNameText(type_name);
  node->SetContents(octets);
  // The node has been given the octets by now, so the temporary copy is wiped in case the value is
  // sensitive.
  WipeString(octets);
  Written(*node);
  Retire(std::move(FSelected));
  FAlternative = -1;
  // The flag keeps RefreshChildren from matching the new OCTET STRING tag against the
  // alternatives. With position -1, Selected returns the wrapper set below and GetChoiceIndex
  // reports 0.
  FRaw = true;
  FSelected = std::make_unique<TOctetString>(this, node, nullptr);
  Changed();
}

void TASNChoiceWrapper::SetSelected(const TASNCustomFieldWrapper& value) {
  TOperation operation;
  std::int32_t found = -1;
  // An exact class match is sought through the whole list before base classes are considered. In a
  // single pass, an earlier alternative of a base class would take a value that has its own
  // alternative later.
  for (std::size_t i = 0; i < FAlternativeClasses.size() && found < 0; ++i) {
    if (FAlternativeClasses[i] == &value.ClassType()) found = static_cast<std::int32_t>(i);
  }
  for (std::size_t i = 0; i < FAlternativeClasses.size() && found < 0; ++i) {
    const TWrapperClass* cls = FAlternativeClasses[i];
    if (cls != nullptr && value.InheritsFrom(*cls)) found = static_cast<std::int32_t>(i);
  }
  if (found < 0) throw EInvalidCast();
  SetSelectedAs(ChoiceOfAlternative(found), value);
}

void TASNChoiceWrapper::SetSelectedAs(std::int32_t choice, const TASNCustomWrapper& value) {
  TOperation operation;
  // The choice is selected first, because Selected builds its wrapper on the node as it is after
  // the change. Choice 0 becomes index -1, which clears the selection and ends in EInvalidCast.
  SetChoiceIndex(choice - 1);
  TASNCustomFieldWrapper* selected = Selected();
  if (selected == nullptr) throw EInvalidCast();
  selected->Assign(value);
}

void TASNChoiceWrapper::Clear() {
  TOperation operation;
  // This empties the selected value and leaves the choice as it is; ClearSelection is what drops
  // the choice.
  if (TASNCustomFieldWrapper* selected = Selected()) selected->Clear();
}

// ---- refresh --------------------------------------------------------------------

void TASNChoiceWrapper::RefreshChildren(bool decode) {
  if (FRaw) {
    if (FSelected) RefreshWrapper(*FSelected, decode);
    return;
  }
  std::int32_t alternative = FindAlternative();
  if (alternative != FAlternative) {
    Retire(std::move(FSelected));
    FAlternative = alternative;
  } else if (FSelected) {
    // The same alternative can come to live in other nodes, for instance after a new decode. A
    // wrapper bound to the old ones is retired, and Selected builds its successor on demand.
    if (FSelected->Data() != SelectedData(alternative) ||
        FSelected->Template() != SelectedTemplate(alternative)) {
      Retire(std::move(FSelected));
    } else {
      RefreshWrapper(*FSelected, decode);
    }
  }
  CheckRegistered(alternative);
}

void TASNChoiceWrapper::CheckRegistered(std::int32_t alternative) const {
  const TASN1Struct* node = Data();
  // An optional or empty node may hold no alternative at all, so neither check below applies to
  // it.
  if (node->Optional() || node->IsEmpty()) return;
  if (alternative < 0) {
    // An open type's value for an identifier the module does not list is
    // kept as decoded; only a CHOICE value must match an alternative.
    if (IsOpenType()) return;
    throw EInvalidTag(Fmt("Choice not registred for type %s:\r\nTag: %d\r\nCls: %d",
                          node->TypeName(), static_cast<std::int32_t>(node->Tag()), node->Cls()));
  }
  auto at = static_cast<std::size_t>(alternative);
  if (at < FAlternativeClasses.size() && FAlternativeClasses[at] == nullptr) {
    throw Exception(Fmt("Wrapper not registred for type %s (%s)", node->TypeName(),
                        AlternativeList()->Choices(alternative)->TypeName()));
  }
}

}  // namespace halvex
