// TASN1Struct: references, identifiers and the type information fields.
#include "toolkit/asn1/node/asn1_node.h"

#include <algorithm>
#include <cstring>

#include "toolkit/asn1/internal/asn1_format.h"
#include "toolkit/asn1/node/asn1_codec.h"
#include "toolkit/asn1/node/internal/node_access.h"
#include "toolkit/asn1/node/internal/node_pool.h"
#include "toolkit/asn1/node/internal/type_info.h"

namespace halvex {

using asn1_detail::Fmt;

namespace {
// Counts the references to nodes and guards the type information that nodes share. ASN1Ref takes
// and gives back references, and the release that brings the count to 0 hands the node to the
// pool. A type field setter leaves an equal value alone, and MutableType copies shared information
// before it is written, so other nodes keep theirs. A new class or tag on an untyped node also
// renews its type name, and switching between primitive and constructed discards what the node
// held.
constexpr const char* kUnit = "Asn1";
}  // namespace

// The position is the tag number, so the order must not change: entry 16 is "SEQUENCE". Entries
// without a name hold the same "[UNIVERSAL n]" form that UniversalTypeName builds for tags above
// 30.
const char* const UniversalTypeNames[31] = {"EOC",
                                            "BOOLEAN",
                                            "INTEGER",
                                            "BIT STRING",
                                            "OCTET STRING",
                                            "NULL",
                                            "OBJECT",
                                            "OBJECT-DESCRIPTOR",
                                            "EXTERNAL",
                                            "REAL",
                                            "ENUMERATED",
                                            "[UNIVERSAL 11]",
                                            "UTF8STRING",
                                            "[UNIVERSAL 13]",
                                            "[UNIVERSAL 14]",
                                            "[UNIVERSAL 15]",
                                            "SEQUENCE",
                                            "SET",
                                            "NumericString",
                                            "PrintableString",
                                            "TeletexString",
                                            "VideotexString",
                                            "IA5String",
                                            "UTCTime",
                                            "GeneralizedTime",
                                            "GraphicString",
                                            "VisibleString",
                                            "GeneralString",
                                            "UniversalString",
                                            "[UNIVERSAL 29]",
                                            "BMPString"};

std::string UniversalTypeName(std::uint32_t tag) {
  if (tag <= 30) return UniversalTypeNames[tag];
  return Fmt("[UNIVERSAL %d]", tag);
}

// ---- ASN1Ref ---------------------------------------------------------------

ASN1Ref::ASN1Ref(TASN1Struct* node) noexcept : node_(node) {
  if (node_) node_->AddRef();
}

ASN1Ref::ASN1Ref(const ASN1Ref& other) noexcept : node_(other.node_) {
  if (node_) node_->AddRef();
}

ASN1Ref::~ASN1Ref() { reset(); }

void ASN1Ref::reset() noexcept {
  TASN1Struct* node = node_;
  // Emptied before the release, so the variable no longer points to the node while that node may
  // be going away.
  node_ = nullptr;
  // After shutdown the pool has taken every node back already.
  if (node && ASN1Initialized()) {
    // Release can raise the reference count assertion. This method is noexcept and also runs from
    // the destructor, so an escaping exception would end the process.
    try {
      node->Release();
    } catch (...) {
    }
  }
}

ASN1Ref ASN1Ref::Create() { return ASN1Ref(NodePool::Running().Create()); }

// ---- life ------------------------------------------------------------------

TASN1Struct::TASN1Struct() noexcept : FType(&EmptyTypeInfo()) {}

// The pool tears nodes down (NodePool::TearDown) before their memory goes.
TASN1Struct::~TASN1Struct() = default;

// fetch_add returns the old value, hence the + 1. Relaxed order is enough because taking a
// reference publishes no data.
std::int32_t TASN1Struct::AddRef() { return FRefCount.fetch_add(1, std::memory_order_relaxed) + 1; }

std::int32_t TASN1Struct::Release() {
  // Acquire-release order makes the writes of other threads that gave up their references visible
  // to the thread that destroys the node.
  std::int32_t count = FRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (count < 0) {
    // Undoes the surplus decrement before the assertion: a count of 0 went to -1 and is put back
    // to 0.
    FRefCount.fetch_add(1, std::memory_order_relaxed);
    AssertionFailed(kUnit, "Internal error - wrong ref count");
  }
  if (count == 0) {
    if (NodePool* pool = NodePool::Current()) pool->Destroy(this);
  }
  // count is a local, so returning it after Destroy does not touch the node's memory.
  return count;
}

void FreeNode(ASN1Ref& node) { node.reset(); }

void CreateNode(ASN1Ref& node, std::uint8_t cls, bool constructed, std::uint32_t tag) {
  // The new node is completed before it replaces the old one. If a setter throws, the variable
  // still holds its previous node.
  ASN1Ref fresh = ASN1Ref::Create();
  fresh->SetConstructed(constructed);
  fresh->SetTag(tag);
  fresh->SetCls(cls);
  node = std::move(fresh);
}

// ---- type information --------------------------------------------------------

TTypeInfo& TASN1Struct::MutableType() {
  // Copy on write. The copy arrives with one reference, which AdoptType takes over without a
  // Retain. References that getters returned earlier may be invalid afterwards.
  if (FType->Shared()) {
    TTypeInfo* copy = TTypeInfo::Copy(*FType);
    AdoptType(copy);
    return *copy;
  }
  // No other holder exists here, so the const can be cast away and the information changed in
  // place. ForgetDerived comes first because the caller is about to change the values.
  auto& own = const_cast<TTypeInfo&>(*FType);
  own.ForgetDerived();
  return own;
}

void TASN1Struct::ShareType(const TTypeInfo* type) noexcept {
  if (type == FType) return;
  // The new information is retained before the old is dropped, and FType already points to it when
  // Drop runs.
  type->Retain();
  const TTypeInfo* old = FType;
  FType = type;
  old->Drop();
}

void TASN1Struct::AdoptType(TTypeInfo* type) noexcept {
  const TTypeInfo* old = FType;
  FType = type;
  if (old != type) old->Drop();
}

// Getter is also the name of the TTypeInfo member, so one argument serves both. The comparison
// comes before MutableType so that storing an equal value, such as false over false, does not cost
// a private copy.
#define HALVEX_NODE_TYPE_FIELD(Type, Getter, Setter)                  \
  Type TASN1Struct::Getter() const noexcept { return FType->Getter; } \
  void TASN1Struct::Setter(Type value) {                              \
    if (FType->Getter == value) return;                               \
    MutableType().Getter = value;                                     \
  }
// The text is taken by value, so a string read from this same node's getter survives the change of
// type information.
#define HALVEX_NODE_TEXT_FIELD(Getter, Setter)                                      \
  const std::string& TASN1Struct::Getter() const noexcept { return FType->Getter; } \
  void TASN1Struct::Setter(std::string value) {                                     \
    if (FType->Getter == value) return;                                             \
    MutableType().Getter = std::move(value);                                        \
  }

HALVEX_NODE_TEXT_FIELD(TypeName, SetTypeNameText)
HALVEX_NODE_TEXT_FIELD(VarName, SetVarName)
HALVEX_NODE_TEXT_FIELD(DefaultValue, SetDefaultValue)
HALVEX_NODE_TEXT_FIELD(ImplicitTypeName, SetImplicitTypeNameText)
HALVEX_NODE_TEXT_FIELD(ChoiceTypeName, SetChoiceTypeName)
HALVEX_NODE_TEXT_FIELD(ChoiceVarName, SetChoiceVarName)
HALVEX_NODE_TEXT_FIELD(TypeIdentifier, SetTypeIdentifier)
HALVEX_NODE_TEXT_FIELD(IDField, SetIDFieldText)
HALVEX_NODE_TEXT_FIELD(IdentifiedBy, SetIdentifiedBy)
HALVEX_NODE_TEXT_FIELD(ModuleName, SetModuleName)
HALVEX_NODE_TYPE_FIELD(bool, Optional, SetOptional)
HALVEX_NODE_TYPE_FIELD(bool, HasDefault, SetHasDefault)
HALVEX_NODE_TYPE_FIELD(bool, TypeIdentified, SetTypeIdentified)
HALVEX_NODE_TYPE_FIELD(bool, TypeReferencePending, SetTypeReferencePending)

#undef HALVEX_NODE_TYPE_FIELD
#undef HALVEX_NODE_TEXT_FIELD

std::int32_t TASN1Struct::ChoiceIndex() const noexcept { return FType->ChoiceIndex; }

void TASN1Struct::SetChoiceIndex(std::int32_t index) {
  if (FType->ChoiceIndex == index) return;
  // The index is passed twice, in the key and in the lambda that writes it, so the two have to be
  // changed together.
  DeriveType(*this, {kDeriveChoiceIndex, nullptr, index, 0},
             [index](TTypeInfo& type) { type.ChoiceIndex = index; });
}

bool TASN1Struct::Implicit() const noexcept { return FType->Implicit; }
std::uint32_t TASN1Struct::ImplicitTag() const noexcept { return FType->ImplicitTag; }
const std::vector<std::string>& TASN1Struct::Identifies() const noexcept {
  return FType->Identifies;
}

std::uint32_t TASN1Struct::NodeCount() const noexcept {
  // FExtra shares its storage with FInline and FSpanStart. Extra() tests kHasExtra first, so a
  // node using that space otherwise reads as 0.
  TNodeExtra* extra = Extra();
  return extra != nullptr ? extra->node_count : 0;
}

// ---- identifiers -----------------------------------------------------------

void TASN1Struct::SetUntypedName() {
  // The pointer may be swapped without Retain or Drop only when the old information is built in as
  // well. Otherwise the name is written through MutableType, which keeps the counts right.
  const TTypeInfo* plain = UntypedTypeInfo(FCls, FTag);
  if (FType->Builtin() && plain != nullptr) {
    FType = plain;  // built-in type information is not counted
    return;
  }
  std::string name = TagFormName(FCls, FTag);
  if (FType->TypeName != name) MutableType().TypeName = std::move(name);
}

void TASN1Struct::SetCls(std::uint8_t cls) {
  // Keeps the two class bits and drops the constructed and tag bits: 0xA3 becomes 0x80. A typed
  // node keeps its declared name.
  FCls = cls & 0xC0;
  if (!Typed()) SetUntypedName();
}

void TASN1Struct::SetTag(std::uint32_t tag) {
  FTag = tag;
  if (!Typed()) SetUntypedName();
}

void TASN1Struct::SetConstructed(bool constructed) {
  // Nothing is discarded when the form stays the same. A constructed node without an item list
  // gains an empty one, so ItemCount goes from -1 to 0.
  if (constructed == Constructed()) {
    if (constructed) SetFlag(kHasItemList, true);
    return;
  }
  // A node holding nothing (fresh from the pool) only changes its flags.
  if (FContents == nullptr && (FFlags & (kHasSpan | kHasExtra | kInline | kOwnsContents)) == 0) {
    SetFlag(kConstructed, constructed);
    SetFlag(kHasItemList, constructed);
    FLength = 0;
    return;
  }
  // Must come before the flag changes, since kConstructed tells whether the union holds octets or
  // items.
  DisposeContent();
  SetFlag(kConstructed, constructed);
  SetFlag(kHasItemList, constructed);
}

void TASN1Struct::SetImplicit(bool implicit) {
  if (FType->Implicit != implicit) MutableType().Implicit = implicit;
}

void TASN1Struct::SetImplicitTag(std::uint32_t tag) {
  // Tag 4 gives "OCTET STRING" and 31 gives "[UNIVERSAL 31]", while kAnyTag needs its own case or
  // it would be formatted as a number. Implicit is not switched on here, and EffectiveTag ignores
  // this tag until it is.
  std::string name = tag == kAnyTag ? std::string("SEQUENCE") : UniversalTypeName(tag);
  // Both are compared because SetImplicitTypeNameText can change the name alone.
  if (FType->ImplicitTag == tag && FType->ImplicitTypeName == name) return;
  TTypeInfo& type = MutableType();
  type.ImplicitTag = tag;
  type.ImplicitTypeName = std::move(name);
}

}  // namespace halvex
