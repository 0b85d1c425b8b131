// TASN1Struct: references, identifiers, contents, items, alternatives and
// the linked template and encapsulated nodes.
#include "toolkit/asn1/node/asn1_node.h"

#include <algorithm>
#include <cstring>

#include "toolkit/asn1/internal/asn1_format.h"
#include "toolkit/asn1/node/asn1_codec.h"
#include "toolkit/asn1/node/internal/node_access.h"
#include "toolkit/asn1/node/internal/node_pool.h"
#include "toolkit/asn1/node/node_services.h"
#include "toolkit/asn1/oid/oid_text.h"
#include "toolkit/util/wipe.h"

namespace halvex {

using asn1_detail::Fmt;

namespace {
constexpr const char* kUnit = "Asn1";
}  // namespace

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
  node_ = nullptr;
  // After shutdown the pool has taken every node back already.
  if (node && ASN1Initialized()) {
    try {
      node->Release();
    } catch (...) {
    }
  }
}

ASN1Ref ASN1Ref::Create() { return ASN1Ref(NodePool::Running().Create()); }

// ---- RetainedEncoding ------------------------------------------------------

RetainedEncoding::RetainedEncoding(std::size_t size)
    : bytes_(std::make_unique<std::uint8_t[]>(size + 1)), size_(size) {}

RetainedEncoding::RetainedEncoding(std::string_view octets) : RetainedEncoding(octets.size()) {
  if (!octets.empty()) std::memcpy(bytes_.get(), octets.data(), octets.size());
}

RetainedEncoding::~RetainedEncoding() {
  WipeMemory(bytes_.get(), static_cast<std::ptrdiff_t>(size_));
}

// ---- life ------------------------------------------------------------------

TASN1Struct::TASN1Struct() = default;

TASN1Struct::~TASN1Struct() { WipeBytes(FOwnedContents); }

std::int32_t TASN1Struct::AddRef() { return ++FRefCount; }

std::int32_t TASN1Struct::Release() {
  std::int32_t count = --FRefCount;
  HALVEX_ASSERT(kUnit, count >= 0, "Internal error - wrong ref count");
  if (count == 0) {
    if (NodePool* pool = NodePool::Current()) pool->Destroy(this);
  }
  return count;
}

void FreeNode(ASN1Ref& node) { node.reset(); }

void CreateNode(ASN1Ref& node, std::uint8_t cls, bool constructed, std::uint32_t tag) {
  ASN1Ref fresh = ASN1Ref::Create();
  fresh->SetConstructed(constructed);
  fresh->SetTag(tag);
  fresh->SetCls(cls);
  node = std::move(fresh);
}

// ---- identifiers -----------------------------------------------------------

namespace {

std::string TagFormName(std::uint8_t cls, std::uint32_t tag) {
  if (tag == kAnyTag) return "ANY";
  switch (cls) {
    case kClsApplication: return Fmt("[APPLICATION %d]", tag);
    case kClsContext: return Fmt("[%d]", tag);
    case kClsPrivate: return Fmt("[PRIVATE %d]", tag);
    default: return UniversalTypeName(tag);
  }
}

}  // namespace

void TASN1Struct::SetCls(std::uint8_t cls) {
  FCls = cls & 0xC0;
  if (!Typed) TypeName = TagFormName(FCls, FTag);
}

void TASN1Struct::SetTag(std::uint32_t tag) {
  FTag = tag;
  if (!Typed) TypeName = TagFormName(FCls, FTag);
}

void TASN1Struct::SetConstructed(bool constructed) {
  if (constructed == FConstructed) {
    if (constructed) FHasItemList = true;
    return;
  }
  DisposeContent();
  FConstructed = constructed;
  FHasItemList = constructed;
}

void TASN1Struct::SetImplicit(bool implicit) { FImplicit = implicit; }

void TASN1Struct::SetImplicitTag(std::uint32_t tag) {
  FImplicitTag = tag;
  ImplicitTypeName = tag == kAnyTag ? std::string("SEQUENCE") : UniversalTypeName(tag);
}

// ---- contents --------------------------------------------------------------

std::string_view TASN1Struct::ContentView() const noexcept {
  if (FConstructed || FContents == nullptr || FLength <= 0) return {};
  return {reinterpret_cast<const char*>(FContents), static_cast<std::size_t>(FLength)};
}

void TASN1Struct::SetContents(const void* buffer, std::int32_t length) {
  HALVEX_ASSERT(kUnit, !FReadOnly,
                Fmt("Field: %s. Cannot set contents of a ReadOnly field", VarName));
  HALVEX_ASSERT(kUnit, !FConstructed,
                Fmt("Field: %s. Cannot set contents of a constructed type", VarName));
  HALVEX_ASSERT(kUnit, length >= 0, Fmt("Field: %s. Cannot set length %d ", VarName, length));
  std::vector<std::uint8_t> fresh(static_cast<std::size_t>(length) + 1, 0);
  if (length > 0 && buffer != nullptr)
    std::memcpy(fresh.data(), buffer, static_cast<std::size_t>(length));
  // The old buffer (larger or not) is wiped before it goes.
  WipeBytes(FOwnedContents);
  FOwnedContents.swap(fresh);
  FContents = FOwnedContents.data();
  FLength = length;
}

void TASN1Struct::SetLength(std::int32_t n) {
  HALVEX_ASSERT(kUnit, !FConstructed && n >= -1,
                Fmt("Field: %s. Cannot set length %d ", VarName, n));
  HALVEX_ASSERT(kUnit, !FReadOnly, Fmt("Field: %s. Cannot set length %d ", VarName, n));
  WipeBytes(FOwnedContents);
  if (n == kIndefinite || n == 0) {
    // Length 0 leaves the node without a value (IsEmpty).
    FContents = nullptr;
    FLength = n;
    return;
  }
  FOwnedContents.assign(static_cast<std::size_t>(n) + 1, 0);
  FContents = FOwnedContents.data();
  FLength = n;
}

void TASN1Struct::DisposeContent() {
  if (!FItems.empty()) AllocContents(0);
  FHasItemList = false;
  WipeBytes(FOwnedContents);
  FContents = nullptr;
  FRetained.reset();
  FOwnsRetained = false;
  FSpan = nullptr;
  FSpanLength = 0;
  FLength = 0;
}

std::string TASN1Struct::ContentOctets() {
  if (FConstructed) return EncodeToString();
  std::string_view view = ContentView();
  bool bit_string =
      FCls == kClsUniversal ? FTag == kTagBitString : (FImplicit && FImplicitTag == kTagBitString);
  if (bit_string && !view.empty()) view.remove_prefix(1);
  return std::string(view);
}

std::string TASN1Struct::AsOIDString() const {
  if (FConstructed) {
    if (ItemCount() == 1) return Items(0)->AsOIDString();
    return {};
  }
  return OIDToText(ContentView());
}

// ---- items -----------------------------------------------------------------

std::int32_t TASN1Struct::ItemCount() const noexcept {
  if (!FConstructed || !FHasItemList) return -1;
  return static_cast<std::int32_t>(FItems.size());
}

std::int32_t TASN1Struct::Capacity() const noexcept {
  return static_cast<std::int32_t>(FItems.capacity());
}

TASN1Struct* TASN1Struct::Items(std::int32_t index) const {
  std::int32_t count = static_cast<std::int32_t>(FItems.size());
  HALVEX_ASSERT(kUnit, index >= 0 && index < count,
                Fmt("Index %d out of range (%d)\r\nTypeName: %s", index, count, TypeName));
  TASN1Struct* item = FItems[static_cast<std::size_t>(index)];
  HALVEX_ASSERT(kUnit, item != nullptr, "Item not assigned");
  return item;
}

TASN1Struct* NewChild(TASN1Struct* owner, bool read_only, bool keep_markers) {
  TASN1Struct* child = NodePool::Running().Create();
  child->AddRef();
  NodeAccess::SetOwner(child, owner);
  NodeAccess::SetReadOnlyFlag(child, read_only);
  child->KeepDecodedMarkers = keep_markers;
  return child;
}

void TASN1Struct::AllocContents(std::int32_t count) {
  HALVEX_ASSERT(kUnit, count >= 0, Fmt("Could not allocate %d items", count));
  if (!FConstructed) SetConstructed(true);
  FHasItemList = true;
  auto wanted = static_cast<std::size_t>(count);
  if (wanted > FItems.capacity()) FItems.reserve(wanted + 16);
  while (FItems.size() > wanted) {
    TASN1Struct* item = FItems.back();
    FItems.pop_back();
    try {
      NodeAccess::ReleaseChild(this, item);
    } catch (const std::exception& e) {
      throw Exception(Fmt("Failure releasing item %d (%d - %d):\r\n%s",
                          static_cast<long long>(FItems.size()), count,
                          static_cast<long long>(FItems.size() + 1), e.what()));
    }
  }
  while (FItems.size() < wanted) FItems.push_back(NewChild(this, FReadOnly, KeepDecodedMarkers));
}

TASN1Struct* TASN1Struct::AddItem() {
  if (!FConstructed) throw Exception("Destination is not a constructed type");
  if (FTemplate != nullptr) FTemplate->CalculateLength();
  AllocContents(ItemCount() + 1);
  TASN1Struct* item = FItems.back();
  if (FTemplate != nullptr) {
    item->CopyTypeInfo(FTemplate, false);
  } else {
    item->SetConstructed(true);
    item->FTag = kAnyTag;
    item->FCls = kClsUniversal;
    item->TypeName = "ANY";
    item->Typed = true;
  }
  return item;
}

TASN1Struct* TASN1Struct::AddComposeField(std::uint8_t cls, bool constructed, std::uint32_t tag) {
  HALVEX_ASSERT(kUnit,
                !(cls == kClsUniversal && (tag == kTagSequence || tag == kTagSet) && !constructed),
                "A SEQUENCE or SET must be constructed");
  if (!FConstructed) throw Exception("Destination is not a constructed type");
  AllocContents(ItemCount() + 1);
  TASN1Struct* item = FItems.back();
  item->SetConstructed(constructed);
  item->SetTag(tag);
  item->SetCls(cls);
  return item;
}

std::int32_t TASN1Struct::AddItemCopy(TASN1Struct& source) {
  if (!FConstructed) throw Exception("Destination is not a constructed type");
  AllocContents(ItemCount() + 1);
  FItems.back()->Assign(&source);
  return CalculateLength();
}

void TASN1Struct::DeleteItem(std::int32_t index) {
  TASN1Struct* item = Items(index);
  FItems.erase(FItems.begin() + index);
  NodeAccess::ReleaseChild(this, item);
}

void TASN1Struct::RemoveItem(TASN1Struct* item) {
  std::int32_t index = IndexOfItem(item);
  if (index >= 0) DeleteItem(index);
}

std::int32_t TASN1Struct::IndexOfItem(const TASN1Struct* item) const {
  auto it = std::find(FItems.begin(), FItems.end(), item);
  return it == FItems.end() ? -1 : static_cast<std::int32_t>(it - FItems.begin());
}

// ---- alternatives and linked nodes -------------------------------------------

std::int32_t TASN1Struct::ChoiceCount() const noexcept {
  return static_cast<std::int32_t>(FChoices.size());
}

TASN1Struct* TASN1Struct::Choices(std::int32_t index) const {
  std::int32_t count = ChoiceCount();
  HALVEX_ASSERT(kUnit, index >= 0 && index < count,
                Fmt("Choice Index %d out of range (%d)\r\nTypeName: %s\r\nVarName: %s", index,
                    count, TypeName, VarName));
  return FChoices[static_cast<std::size_t>(index)];
}

void TASN1Struct::SetChoiceCount(std::int32_t count) {
  HALVEX_ASSERT(kUnit, count >= 0, Fmt("Could not allocate %d items", count));
  auto wanted = static_cast<std::size_t>(count);
  while (FChoices.size() > wanted) {
    TASN1Struct* alt = FChoices.back();
    FChoices.pop_back();
    NodeAccess::ReleaseChild(this, alt);
  }
  while (FChoices.size() < wanted) FChoices.push_back(NewChild(this, false, false));
  if (ChoiceIndex >= count) ChoiceIndex = -1;
}

namespace {

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

TASN1Struct* TASN1Struct::AddChoice(const std::string& var_name, const std::string& type_name) {
  SetChoiceCount(ChoiceCount() + 1);
  TASN1Struct* alt = FChoices.back();
  alt->VarName = var_name;
  if (TModuleCompilerService* compiler = ModuleCompilerService()) {
    compiler->SetTypeName(*alt, type_name);
    return alt;
  }
  for (std::uint32_t tag = 0; tag <= 30; ++tag) {
    if (EqualsNoCase(type_name, UniversalTypeNames[tag])) {
      alt->SetConstructed(tag == kTagSequence || tag == kTagSet);
      alt->SetCls(kClsUniversal);
      alt->SetTag(tag);
      alt->Typed = true;
      return alt;
    }
  }
  alt->SetConstructed(true);
  alt->FTag = kAnyTag;
  alt->TypeName = type_name;
  alt->Typed = true;
  return alt;
}

void TASN1Struct::SetTemplate(TASN1Struct* node) {
  if (node == FTemplate) return;
  if (node) node->AddRef();
  TASN1Struct* old = FTemplate;
  bool counted = FTemplateCounted;
  FTemplate = node;
  FTemplateCounted = true;
  if (old && counted) {
    NodePool* pool = NodePool::Current();
    if (pool && pool->IsLive(old)) old->Release();
  }
}

void TASN1Struct::SetEncapsulated(TASN1Struct* node) {
  if (node == FEncapsulated) return;
  if (node) {
    node->AddRef();
    node->FOwner = this;
  }
  TASN1Struct* old = FEncapsulated;
  FEncapsulated = node;
  NodeAccess::ReleaseChild(this, old);
}

TASN1Struct* TASN1Struct::CreateTemplate() {
  if (FTemplate == nullptr) {
    ASN1Ref fresh = ASN1Ref::Create();
    SetTemplate(fresh.get());
  }
  return FTemplate;
}

TASN1Struct* TASN1Struct::CreateEncapsulated() {
  if (FEncapsulated == nullptr) {
    ASN1Ref fresh = ASN1Ref::Create();
    SetEncapsulated(fresh.get());
  }
  return FEncapsulated;
}

// ---- read-only mode ----------------------------------------------------------

std::string_view TASN1Struct::SourceSpan() const noexcept {
  if (FSpan == nullptr) return {};
  return {reinterpret_cast<const char*>(FSpan), FSpanLength};
}

void TASN1Struct::MarkModified() {
  for (TASN1Struct* node = this; node != nullptr; node = node->FOwner) node->FModified = true;
}

void TASN1Struct::SetReadOnly(bool flag) {
  if (flag) {
    if (!FReadOnly) {
      FReadOnly = true;
      FModified = false;
      if (!FConstructed) {
        // A read-only value is decoded in place: start from the default.
        WipeBytes(FOwnedContents);
        FContents = nullptr;
        FLength = 0;
        FSpan = nullptr;
        FSpanLength = 0;
        FRetained.reset();
        FOwnsRetained = false;
        if (HasDefault && !DefaultValue.empty()) {
          try {
            LoadFromString(DefaultValue);
          } catch (const std::exception&) {
          }
        }
      }
    }
    for (TASN1Struct* item : FItems)
      if (item) item->SetReadOnly(true);
    if (FEncapsulated) FEncapsulated->SetReadOnly(true);
    return;
  }
  for (TASN1Struct* item : FItems)
    if (item) item->SetReadOnly(false);
  if (FEncapsulated) FEncapsulated->SetReadOnly(false);
  if (!FReadOnly) return;
  FReadOnly = false;
  if (!FConstructed && FContents != nullptr && FContents != FOwnedContents.data()) {
    std::vector<std::uint8_t> own(FContents, FContents + std::max<std::int32_t>(FLength, 0));
    own.push_back(0);
    FOwnedContents.swap(own);
    FContents = FOwnedContents.data();
  }
  FRetained.reset();
  FOwnsRetained = false;
  FSpan = nullptr;
  FSpanLength = 0;
  if (FOwner) FOwner->MarkModified();
}

}  // namespace halvex
