/*
 * Keeps a tree of wrapper objects in step with a tree of ASN.1 nodes: children are described as
 * slots, created when asked for, and dropped once their slot leads to a different node. An edit
 * ends in Changed, which encodes an encapsulated value into its container, climbs through the
 * owners while inside an encapsulation, and at the top refreshes the children by comparing node
 * pointers. Value edits that select an open type also climb through IdentifierChanged. Replaced
 * wrappers go to a per-thread list that the outermost TOperation empties, so code that may replace
 * wrappers opens a TOperation first.
 */
#include "toolkit/asn1/wrappers/asn1_wrapper.h"

#include "toolkit/asn1/internal/asn1_format.h"
#include "toolkit/asn1/node/asn1_pool.h"
#include "toolkit/asn1/wrappers/internal/wrapper_nodes.h"
#include "toolkit/util/per_thread.h"
#include "toolkit/util/secure_memory_stream.h"
#include "toolkit/util/stream.h"
#include "toolkit/util/wipe.h"

namespace halvex {

using asn1_detail::Fmt;

namespace {

constexpr const char* kUnit = "Asn1";

// Wrappers replaced during an edit, freed when the outermost edit on this
// thread returns: the edit may be running inside one of them.
struct Graveyard {
  // The number of TOperation objects alive on this thread, raised by one more while a batch is
  // being freed. Retire keeps wrappers only while it is above 0.
  int depth = 0;
  std::vector<std::unique_ptr<TASNCustomWrapper>> retired;
};
Graveyard& ThreadGraveyard() { return PerThread<Graveyard>(); }

bool SameName(const std::string& name, const TASN1Struct& type) {
  // An empty name matches nothing; otherwise two types without names would count as the same type.
  return !name.empty() && (name == type.TypeName() || name == type.TypeIdentifier());
}

}  // namespace

// ---- class references --------------------------------------------------------

const TWrapperClass& TASNCustomWrapper::StaticClass() {
  // A function-local static is built on first use, so a derived class can take its parent's
  // address whatever the initialization order of the source files. Without a Create function the
  // class serves only as an ancestor: AddChildWrapper and MakeChild assert on it.
  static const TWrapperClass cls{"TASNCustomWrapper", nullptr, nullptr};
  return cls;
}
const TWrapperClass& TASNCustomWrapper::ClassType() const { return StaticClass(); }

const TWrapperClass& TASNCustomFieldWrapper::StaticClass() {
  static const TWrapperClass cls{"TASNCustomFieldWrapper", &TASNCustomWrapper::StaticClass(),
                                 nullptr};
  return cls;
}
const TWrapperClass& TASNCustomFieldWrapper::ClassType() const { return StaticClass(); }

const TWrapperClass& TASNConstructedWrapper::StaticClass() {
  static const TWrapperClass cls{"TASNConstructedWrapper", &TASNCustomFieldWrapper::StaticClass(),
                                 nullptr};
  return cls;
}
const TWrapperClass& TASNConstructedWrapper::ClassType() const { return StaticClass(); }

const TWrapperClass& TAny::StaticClass() {
  static const TWrapperClass cls{"TAny", &TASNConstructedWrapper::StaticClass(),
                                 &CreateWrapper<TAny>};
  return cls;
}
const TWrapperClass& TAny::ClassType() const { return StaticClass(); }

// ---- edits and retired wrappers ----------------------------------------------

TASNCustomWrapper::TOperation::TOperation() noexcept { ++ThreadGraveyard().depth; }

TASNCustomWrapper::TOperation::~TOperation() {
  if (--ThreadGraveyard().depth > 0) return;
  // Destructors of retired wrappers may retire further ones: free in rounds.
  while (!ThreadGraveyard().retired.empty()) {
    std::vector<std::unique_ptr<TASNCustomWrapper>> batch;
    // The list is swapped out because destructors run by clear() may push to retired, which must
    // not be the vector being cleared.
    batch.swap(ThreadGraveyard().retired);
    // While the batch dies, depth stays above 0. A destructor that retires a wrapper therefore
    // queues it for the next round, and a TOperation ending inside a destructor does not start a
    // second drain.
    ++ThreadGraveyard().depth;
    batch.clear();
    --ThreadGraveyard().depth;
  }
}

void TASNCustomWrapper::Retire(std::unique_ptr<TASNCustomWrapper> wrapper) {
  if (!wrapper) return;
  if (ThreadGraveyard().depth > 0) {
    // The caller may be a method of this very wrapper, so destruction waits. With no operation
    // open it happens at once.
    ThreadGraveyard().retired.push_back(std::move(wrapper));
  } else {
    wrapper.reset();
  }
}

// ---- life ----------------------------------------------------------------------

TASNCustomWrapper::TASNCustomWrapper(TASNCustomWrapper* AOwner, TASN1Struct* AData,
                                     TASN1Struct* ATemplate)
    : FTemplate(ATemplate), FOwner(AOwner) {
  // Decided once, from the owner alone. The wrapper of the container itself is therefore not
  // marked by its own Encapsulated node, but its children are; Changed relies on this to know
  // where climbing ends.
  FEncapsulated =
      AOwner != nullptr && (AOwner->FEncapsulated || AOwner->Data()->Encapsulated() != nullptr);
  if (AData != nullptr) {
    FData.reset(AData);
  } else {
    FData = ASN1Ref::Create();
    FData->SetReadOnly(true);
  }
  // Typing comes before the Encapsulated test below, so that test sees the node as it is after the
  // template's type was applied.
  BindType();
  // A wrapper sharing its owner's node finds the value decoded already.
  bool shared = AOwner != nullptr && AOwner->Data() == FData.get();
  if (FData->Encapsulated() != nullptr && !shared) wrapper_nodes::DecodeEncapsulated(*FData);
}

TASNCustomWrapper::~TASNCustomWrapper() = default;

void TASNCustomWrapper::BindType() {
  TASN1Struct* node = FData.get();
  TASN1Struct* type = FTemplate.get();
  // A node that already has a named type keeps it, even if the template differs; TypedAsTemplate
  // reports such a mismatch later.
  if (type == nullptr || type == node || (node->Typed() && !node->TypeName().empty())) return;
  PoolLock lock;
  if (node->IsEmpty()) {
    node->CopyTypeInfo(type, false);
    return;
  }
  // An untyped value is decoded again as the template's type.
  std::string der = node->EncodeToString();
  node->CopyTypeInfo(type, false);
  node->LoadFromString(der);
  WipeString(der);
}

// ---- nodes -----------------------------------------------------------------------

TASN1Struct* TASNCustomWrapper::ValueNode() const {
  // Looks one level deep: an Encapsulated node inside the encapsulated value is left to the child
  // wrapper bound to it.
  TASN1Struct* node = FData.get();
  return node->Encapsulated() != nullptr ? node->Encapsulated() : node;
}

TASN1Struct* TASNCustomWrapper::ValueTemplate() const {
  TASN1Struct* type = FTemplate.get();
  // Steps inside exactly as ValueNode does, so that an item index means the same field in the
  // value and in the template.
  if (type != nullptr && type->Encapsulated() != nullptr) return type->Encapsulated();
  return type;
}

void TASNCustomWrapper::UseDataAsTemplate() {
  if (!FTemplate) FTemplate = FData;
}

bool TASNCustomWrapper::TypedAsTemplate() const {
  const TASN1Struct* type = FTemplate.get();
  // Without a template there is nothing to compare with, and a node that is its own template
  // matches by definition. Otherwise one matching name is enough; a false result makes RefreshNode
  // leave the children alone.
  if (type == nullptr || type == FData.get()) return true;
  const TASN1Struct& node = *FData;
  return SameName(node.TypeName(), *type) || SameName(node.ChoiceTypeName(), *type) ||
         SameName(node.TypeIdentifier(), *type) ||
         (node.Implicit() && SameName(node.ImplicitTypeName(), *type));
}

// ---- children ----------------------------------------------------------------------

TASNCustomWrapper* TASNCustomWrapper::AddChildWrapper(const TWrapperClass& cls, TASN1Struct* templ,
                                                      TASN1Struct* data) {
  HALVEX_ASSERT(kUnit, cls.Create != nullptr,
                Fmt("AddChildWrapper: %s cannot be created", std::string(cls.Name)));
  TChildSlot slot;
  slot.Class = &cls;
  slot.Binding = TBinding::kFixed;
  // The child is created before the slot is appended, so an exception from its constructor leaves
  // the children as they were. The returned pointer survives later growth of the vector, because
  // the slot only holds a unique_ptr to the wrapper.
  slot.Wrapper = cls.Create(this, data, templ);
  FChildren.push_back(std::move(slot));
  return FChildren.back().Wrapper.get();
}

// The returned position and item are separate numbers: the first field defined has position 0 even
// if it reads item 2. SetFieldClass and FieldAs take the position.
std::int32_t TASNCustomWrapper::DefineField(const TWrapperClass* cls, std::int32_t item,
                                            TBinding binding) {
  TChildSlot slot;
  slot.Class = cls;
  slot.Item = item;
  slot.Binding = binding;
  FChildren.push_back(std::move(slot));
  return static_cast<std::int32_t>(FChildren.size()) - 1;
}

void TASNCustomWrapper::SetFieldClass(std::int32_t child, const TWrapperClass* cls) {
  TChildSlot& slot = FChildren.at(static_cast<std::size_t>(child));
  // A wrapper of the former class must go, or Items would keep returning it; the next request
  // creates one of the new class.
  Retire(std::move(slot.Wrapper));
  slot.Class = cls;
}

std::int32_t TASNCustomWrapper::ItemCount() const {
  SyncChildren();
  return static_cast<std::int32_t>(FChildren.size());
}

TASNCustomWrapper* TASNCustomWrapper::Items(std::int32_t index) const {
  SyncChildren();
  auto count = static_cast<std::int32_t>(FChildren.size());
  HALVEX_ASSERT(kUnit, index >= 0 && index < count,
                Fmt("Index %d out of range (%d)\r\nTypeName: %s", index, count, FData->TypeName()));
  TChildSlot& slot = FChildren[static_cast<std::size_t>(index)];
  // A null result means the field has no wrapper class. A field that has a class but no node in
  // the value makes MakeChild throw instead.
  if (slot.Wrapper || slot.Class == nullptr) return slot.Wrapper.get();
  return MakeChild(slot, index);
}

TASN1Struct* TASNCustomWrapper::SlotData(const TChildSlot& slot, std::int32_t position) const {
  TASN1Struct* value = ValueNode();
  // List elements are found by their current position, so they follow when a neighbour is removed;
  // fields use the item number fixed by DefineField. A null result makes MakeChild throw and
  // RefreshChildren drop the wrapper.
  std::int32_t item = slot.Binding == TBinding::kElement ? position : slot.Item;
  if (item < 0 || value->ItemCount() <= item) return nullptr;
  return wrapper_nodes::FieldValue(value->Items(item), slot.Binding == TBinding::kTaggedItem,
                                   slot.Binding == TBinding::kTagSequence);
}

TASN1Struct* TASNCustomWrapper::SlotTemplate(const TChildSlot& slot) const {
  TASN1Struct* type = ValueTemplate();
  if (type == nullptr) return nullptr;
  // Elements of a list share the one element template, whatever their position.
  if (slot.Binding == TBinding::kElement) return type->Template();
  if (slot.Item < 0 || type->ItemCount() <= slot.Item) return nullptr;
  return wrapper_nodes::FieldValue(type->Items(slot.Item), slot.Binding == TBinding::kTaggedItem,
                                   slot.Binding == TBinding::kTagSequence);
}

TASNCustomWrapper* TASNCustomWrapper::MakeChild(TChildSlot& slot, std::int32_t position) const {
  TASN1Struct* data = SlotData(slot, position);
  if (data == nullptr) {
    throw Exception(Fmt("Field %d not found in %s", slot.Item, FData->TypeName()));
  }
  HALVEX_ASSERT(kUnit, slot.Class->Create != nullptr,
                Fmt("%s cannot be created", std::string(slot.Class->Name)));
  TOperation operation;
  // The slot is a reference into FChildren, so creating the child must not add or remove children
  // of this wrapper. If Create throws, the slot stays empty and the next request tries again.
  slot.Wrapper = slot.Class->Create(const_cast<TASNCustomWrapper*>(this), data, SlotTemplate(slot));
  return slot.Wrapper.get();
}

// Adjusts only the tail: going from 5 to 3 drops positions 4 and 3, and growing adds empty slots.
// Remaining wrappers are not checked against their nodes here; RefreshChildren does that.
void TASNCustomWrapper::SyncElements(std::int32_t n, const TWrapperClass* cls) const {
  n = std::max(n, 0);
  while (static_cast<std::int32_t>(FChildren.size()) > n) {
    // Moved out before pop_back, which would otherwise destroy the wrapper even during a call
    // running inside it.
    Retire(std::move(FChildren.back().Wrapper));
    FChildren.pop_back();
  }
  while (static_cast<std::int32_t>(FChildren.size()) < n) {
    TChildSlot slot;
    slot.Class = cls;
    slot.Binding = TBinding::kElement;
    FChildren.push_back(std::move(slot));
  }
}

// The position must exist, as it is not checked. Later slots move down by one, so the matching
// item has to leave the node too: with both gone from a, b, c at position 1, c is found at 1 again
// and keeps its wrapper.
void TASNCustomWrapper::RemoveChild(std::int32_t child) {
  auto it = FChildren.begin() + child;
  Retire(std::move(it->Wrapper));
  FChildren.erase(it);
}

void TASNCustomWrapper::RetireChildren() {
  // The slots stay with their class and item, so each child can be created again on request.
  for (TChildSlot& slot : FChildren) Retire(std::move(slot.Wrapper));
}

// ---- refresh, change ----------------------------------------------------------------

void TASNCustomWrapper::Refresh() { RefreshNode(true); }

void TASNCustomWrapper::RefreshNode(bool decode) {
  if (FUpdateCount > 0) return;
  TOperation operation;
  TASN1Struct* node = FData.get();
  // Must precede RefreshChildren, since decoding may replace the nodes whose pointers are compared
  // there. After an edit decode is false: the contents were just written from the value.
  if (decode && !FEncapsulated && node->Encapsulated() != nullptr) {
    wrapper_nodes::DecodeEncapsulated(*node);
  }
  if (!TypedAsTemplate()) return;
  RefreshChildren(decode);
}

void TASNCustomWrapper::RefreshChildren(bool decode) {
  SyncChildren();
  for (std::size_t i = 0; i < FChildren.size(); ++i) {
    TChildSlot& slot = FChildren[i];
    // Children nobody asked for have nothing to refresh and are not created here.
    if (!slot.Wrapper) continue;
    if (slot.Binding == TBinding::kFixed) {
      slot.Wrapper->RefreshNode(decode);
      continue;
    }
    TASN1Struct* data = SlotData(slot, static_cast<std::int32_t>(i));
    // Comparing addresses is reliable because the wrapper holds a counted reference to its node,
    // so a new node cannot reuse that address. A missing item gives null, which also differs.
    if (data != slot.Wrapper->Data()) {
      Retire(std::move(slot.Wrapper));  // made again when next asked for
      continue;
    }
    slot.Wrapper->RefreshNode(decode);
  }
}

void TASNCustomWrapper::Clear() {
  TOperation operation;
  // The count is read again on each pass because clearing a child may change it. Items creates
  // wrappers that do not exist yet, so fields not read before are cleared too; those without a
  // wrapper class are passed over.
  for (std::int32_t i = 0; i < ItemCount(); ++i) {
    if (TASNCustomWrapper* child = Items(i)) child->Clear();
  }
}

void TASNCustomWrapper::Changed() {
  if (FUpdateCount > 0) return;
  TOperation operation;
  TASN1Struct* node = FData.get();
  // A wrapper on the same node as its owner leaves the encoding to the owner, so the node is not
  // encoded twice.
  if (FEncapsulated && FOwner != nullptr && FOwner->Data() == node) {
    FOwner->Changed();
    return;
  }
  // Encoding runs from the inside out: this container's contents must be current before an owner
  // encodes the value around it. For a field inside an OCTET STRING, the field's Changed calls the
  // container's, which encodes and, if not itself encapsulated, refreshes.
  if (node->Encapsulated() != nullptr) wrapper_nodes::EncodeEncapsulated(*node);
  if (FEncapsulated && FOwner != nullptr) {
    FOwner->Changed();
  } else {
    RefreshNode(false);
  }
}

void TASNCustomWrapper::EndUpdate() {
  // With two BeginUpdate calls the first EndUpdate only goes from 2 to 1, and the second runs
  // Changed. A surplus call at 0 does nothing.
  if (FUpdateCount > 0 && --FUpdateCount == 0) Changed();
}

void TASNCustomWrapper::IdentifierChanged(TASN1Struct* id) {
  TOperation operation;
  // The items get their new type first, because the Refresh calls below read the nodes through it.
  wrapper_nodes::ReidentifyItems(*ValueNode(), id);
  for (TChildSlot& slot : FChildren) {
    if (!slot.Wrapper || !wrapper_nodes::IsIdentifiedBy(*slot.Wrapper->Data(), id)) continue;
    try {
      slot.Wrapper->Refresh();
    } catch (const Exception&) {
      // The contents do not fit the new type: the wrapper is made again
      // when next asked for, and reports that then.
      Retire(std::move(slot.Wrapper));
    }
  }
  // Climbs to the root even when a field was found here, since id may also select fields further
  // up.
  if (FOwner != nullptr) FOwner->IdentifierChanged(id);
}

void TASNCustomWrapper::ValueChanged() {
  // Changed may retire this wrapper while replacing nodes; the open operation keeps it alive for
  // the use of FOwner afterwards.
  TOperation operation;
  TASN1Struct* node = ValueNode();
  Changed();
  if (!node->Identifies().empty() && FOwner != nullptr) FOwner->IdentifierChanged(node);
}

// ---- streams ------------------------------------------------------------------------

void TASNCustomWrapper::LoadFromStream(Stream& stream) {
  TOperation operation;
  TASN1Struct* target = ValueNode();
  ReserveNodes(target->NodeCount());
  wrapper_nodes::KeepDecodedMarkers(*target);
  // A node made by the constructor starts out read-only, so this has to be lifted before the load.
  target->SetReadOnly(false);
  target->LoadFromStream(stream, 1);
  // Loading may have replaced the nodes below, so this both updates an enclosing container and
  // drops children bound to old nodes.
  Changed();
}

void TASNCustomWrapper::SaveToStream(Stream& stream) const { ValueNode()->SaveToStream(stream, 1); }

void TASNCustomWrapper::LoadFromString(std::string_view der) {
  TSecureMemoryStream stream(der);
  LoadFromStream(stream);
}

std::string TASNCustomWrapper::SaveToString() const {
  TSecureMemoryStream stream;
  SaveToStream(stream);
  return stream.ToString();
}

void TASNCustomWrapper::Assign(const TASNCustomWrapper& source) { source.AssignTo(*this); }

void TASNCustomWrapper::AssignTo(TASNCustomWrapper& dest) const {
  // Assigning to itself would only decode the value again and cost the existing child wrappers
  // their nodes.
  if (&dest == this) return;
  TSecureMemoryStream stream;
  SaveToStream(stream);
  // Saving leaves the position at the end, so the load would find no data without going back. The
  // source is completely saved before dest changes, which also covers a dest inside the source.
  stream.SetPosition(0);
  dest.LoadFromStream(stream);
}

// ---- names --------------------------------------------------------------------------

std::string TASNCustomWrapper::GetNamePath() const {
  std::string segment;
  const TASN1Struct* node = FData.get();
  // A wrapper that shares its owner's node adds no segment, or the same field would be named
  // twice. With prefix "a.b" and segment "[2]" the path is "a.b.[2]".
  if (FOwner == nullptr || FOwner->Data() != node) segment = wrapper_nodes::FieldName(*node);
  if (FOwner == nullptr) return segment;
  std::string prefix = FOwner->GetNamePath();
  if (segment.empty()) return prefix;
  if (prefix.empty()) return segment;
  return prefix + "." + segment;
}

// ---- framework classes ---------------------------------------------------------------

TASNConstructedWrapper::TASNConstructedWrapper(TASNCustomWrapper* AOwner, TASN1Struct* AData,
                                               TASN1Struct* ATemplate)
    : TASNCustomFieldWrapper(AOwner, AData, ATemplate) {
  // Runs after the base constructor has bound the node, so without a given template the node is
  // not retyped. SlotTemplate then takes the children's templates from the node's own items.
  UseDataAsTemplate();
}

TAny::TAny(TASNCustomWrapper* AOwner, TASN1Struct* AData, TASN1Struct* ATemplate)
    : TASNConstructedWrapper(AOwner, AData, ATemplate) {}

}  // namespace halvex
