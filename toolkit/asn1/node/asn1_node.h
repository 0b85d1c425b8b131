// The ASN.1 node: one value of an ASN.1 type together with its type
// information.
//
// Every certificate, request, revocation list and store file is held as a
// tree of TASN1Struct nodes. A node is a value (identifier, length, contents
// or items) and a piece of type information (type and field names,
// OPTIONAL/DEFAULT markers, CHOICE alternatives, the element type of a
// SEQUENCE OF, open-type identification). Typed nodes decode BER/DER against
// their type; every node encodes back to DER and, in ReadOnly mode,
// re-emits the octets it was decoded from wherever nothing changed.
//
// Nodes come from a process-wide pool (asn1_pool.h) and are reference
// counted. Code outside the tree holds them through ASN1Ref, which owns one
// reference; raw TASN1Struct* are borrowed (items, alternatives, owners).
//
// Decoding, encoding and text conversions are in asn1_codec.h and
// oid_text.h.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "toolkit/util/exception.h"

namespace halvex {

class Stream;
class TASN1Struct;

// Tag class octets: the identifier octet's top two bits.
constexpr std::uint8_t kClsUniversal = 0x00;
constexpr std::uint8_t kClsApplication = 0x40;
constexpr std::uint8_t kClsContext = 0x80;
constexpr std::uint8_t kClsPrivate = 0xC0;

// Tag value meaning "not known yet: any tag is accepted".
constexpr std::uint32_t kAnyTag = 0xFFFFFFFFu;
// Length value meaning indefinite length.
constexpr std::int32_t kIndefinite = -1;

// Universal tags used by the codec.
enum UniversalTag : std::uint32_t {
  kTagEOC = 0,
  kTagBoolean = 1,
  kTagInteger = 2,
  kTagBitString = 3,
  kTagOctetString = 4,
  kTagNull = 5,
  kTagOID = 6,
  kTagObjectDescriptor = 7,
  kTagExternal = 8,
  kTagReal = 9,
  kTagEnumerated = 10,
  kTagUTF8String = 12,
  kTagSequence = 16,
  kTagSet = 17,
  kTagNumericString = 18,
  kTagPrintableString = 19,
  kTagTeletexString = 20,
  kTagVideotexString = 21,
  kTagIA5String = 22,
  kTagUTCTime = 23,
  kTagGeneralizedTime = 24,
  kTagGraphicString = 25,
  kTagVisibleString = 26,
  kTagGeneralString = 27,
  kTagUniversalString = 28,
  kTagBMPString = 30,
};

// Names of universal tags 0..30 ("EOC", "BOOLEAN", ..., "BMPString").
extern const char* const UniversalTypeNames[31];
// UniversalTypeNames[tag] for 0..30, "[UNIVERSAL %d]" above.
std::string UniversalTypeName(std::uint32_t tag);

// Raised when an identifier does not fit the declared type; also the signal
// for the IMPLICIT/EXPLICIT fallback.
class EInvalidTag : public Exception {
 public:
  using Exception::Exception;
};

// The silent-abort exception: a failure that callers handle without
// showing a message box (truncated input, oversized fields, use of the pool
// after shutdown). The message text is still carried.
class EAbort : public Exception {
 public:
  using Exception::Exception;
};

// Owns one reference to a node; releases it when it goes away.
class ASN1Ref {
 public:
  ASN1Ref() noexcept = default;
  // Takes a new reference to node (nullptr allowed).
  explicit ASN1Ref(TASN1Struct* node) noexcept;
  ASN1Ref(const ASN1Ref& other) noexcept;
  ASN1Ref(ASN1Ref&& other) noexcept : node_(other.node_) { other.node_ = nullptr; }
  ASN1Ref& operator=(ASN1Ref other) noexcept {
    std::swap(node_, other.node_);
    return *this;
  }
  ~ASN1Ref();

  // A fresh untyped node from the pool, held by the returned reference.
  static ASN1Ref Create();

  TASN1Struct* get() const noexcept { return node_; }
  TASN1Struct* operator->() const noexcept { return node_; }
  TASN1Struct& operator*() const noexcept { return *node_; }
  explicit operator bool() const noexcept { return node_ != nullptr; }
  // Releases the node and empties the reference.
  void reset() noexcept;
  // Replaces the held node (taking a reference to the new one).
  void reset(TASN1Struct* node) noexcept { *this = ASN1Ref(node); }

 private:
  TASN1Struct* node_ = nullptr;
};

class TTypeInfo;
struct TNodeExtra;

// The item slots of a constructed node: count and capacity, then the
// slots (an implementation detail of TASN1Struct, here so that item access
// is inline). Lists of up to kPooledCapacity slots come from the node pool
// in capacities that are powers of two; longer ones have just their size.
struct TItemList {
  std::uint32_t count;
  std::uint32_t capacity;
  TASN1Struct* slots[1];

  static constexpr std::uint32_t kPooledCapacity = 64;
  static std::size_t Bytes(std::uint32_t capacity) noexcept {
    return sizeof(std::uint32_t) * 2 + sizeof(TASN1Struct*) * capacity;
  }
  static TItemList* Allocate(std::uint32_t capacity);
  // A list of the given capacity holding old's items (old is freed).
  static TItemList* Grow(TItemList* old, std::uint32_t capacity);
  static void Free(TItemList* list) noexcept;
  TASN1Struct** begin() noexcept { return slots; }
  TASN1Struct** end() noexcept { return slots + count; }
};

class TASN1Struct {
 public:
  TASN1Struct() noexcept;
  TASN1Struct(const TASN1Struct&) = delete;
  TASN1Struct& operator=(const TASN1Struct&) = delete;
  ~TASN1Struct();

  // ---- references -------------------------------------------------------
  std::int32_t AddRef();
  // Frees the node when the count reaches 0; returns the new count.
  std::int32_t Release();
  std::int32_t RefCount() const noexcept { return FRefCount.load(std::memory_order_relaxed); }

  // ---- type information -------------------------------------------------
  // Shared with the template the node was typed from; a setter that
  // changes a value gives the node its own copy first. The references the
  // getters return stay valid until the node's type information changes.
  //
  // The name of the type: "SEQUENCE", "[0]", "ANY", a declared name. (The
  // module compiler's SetTypeName applies a whole type expression; this
  // setter only stores the text.)
  const std::string& TypeName() const noexcept;
  void SetTypeNameText(std::string name);
  // Field name inside the owner (empty for list elements and roots).
  const std::string& VarName() const noexcept;
  void SetVarName(std::string name);
  // DER of the DEFAULT value (the whole element).
  const std::string& DefaultValue() const noexcept;
  void SetDefaultValue(std::string der);
  bool Optional() const noexcept;
  void SetOptional(bool optional);
  bool HasDefault() const noexcept;
  void SetHasDefault(bool has_default);
  // Type information is set: identifiers must match when decoding.
  bool Typed() const noexcept { return (FFlags & kTyped) != 0; }
  void SetTyped(bool typed) noexcept { SetFlag(kTyped, typed); }
  // Name of the underlying type of an implicit tag (the module compiler's
  // SetImplicitTypeName applies a type expression; this stores the text).
  const std::string& ImplicitTypeName() const noexcept;
  void SetImplicitTypeNameText(std::string name);
  // TypeName, VarName and index of the selected alternative (-1: none).
  const std::string& ChoiceTypeName() const noexcept;
  void SetChoiceTypeName(std::string name);
  const std::string& ChoiceVarName() const noexcept;
  void SetChoiceVarName(std::string name);
  std::int32_t ChoiceIndex() const noexcept;
  void SetChoiceIndex(std::int32_t index);
  // The name under which the type was declared in its module.
  const std::string& TypeIdentifier() const noexcept;
  void SetTypeIdentifier(std::string name);
  // Path (from the owner) of the field whose value selects this open
  // type's alternative. SetIDField also enters the node with that field;
  // SetIDFieldText only stores the path.
  const std::string& IDField() const noexcept;
  void SetIDFieldText(std::string path);
  // For an alternative of an open type: the DER contents of its IDENTIFIED
  // BY value.
  const std::string& IdentifiedBy() const noexcept;
  void SetIdentifiedBy(std::string octets);
  // An open type whose alternative its IDField chooses.
  bool TypeIdentified() const noexcept;
  void SetTypeIdentified(bool identified);
  // The module that declared the type; "(Default)" means no module.
  const std::string& ModuleName() const noexcept;
  void SetModuleName(std::string name);
  // A field whose type was still being compiled when the field was made (a
  // type that holds itself, directly or through others). It names the type
  // in TypeIdentifier and ModuleName and takes it from the type registry
  // when a value is decoded into it, so that templates stay finite.
  bool TypeReferencePending() const noexcept;
  void SetTypeReferencePending(bool pending);
  // While decoding, a field found in the input loses its OPTIONAL and
  // DEFAULT markers (so it is always written back).
  bool KeepDecodedMarkers() const noexcept { return (FFlags & kKeepMarkers) != 0; }
  void SetKeepDecodedMarkers(bool keep) noexcept { SetFlag(kKeepMarkers, keep); }
  // Nodes created while this node was decoded or its type copied, kept
  // when there were more than a pool block's worth (the count serves to
  // reserve pool space; smaller counts read 0).
  std::uint32_t NodeCount() const noexcept;

  // ---- identifiers ------------------------------------------------------
  std::uint8_t Cls() const noexcept { return FCls; }
  std::uint32_t Tag() const noexcept { return FTag; }
  bool Constructed() const noexcept { return (FFlags & kConstructed) != 0; }
  bool Implicit() const noexcept;
  std::uint32_t ImplicitTag() const noexcept;
  // ImplicitTag when Implicit, else Tag.
  std::uint32_t EffectiveTag() const noexcept { return Implicit() ? ImplicitTag() : FTag; }
  void SetCls(std::uint8_t cls);
  void SetTag(std::uint32_t tag);
  // Changing the flag disposes the old contents or items.
  void SetConstructed(bool constructed);
  void SetImplicit(bool implicit);
  // Underlying universal tag of an implicit node (kAnyTag means SEQUENCE).
  void SetImplicitTag(std::uint32_t tag);

  // ---- contents ---------------------------------------------------------
  std::int32_t Length() const noexcept { return FLength; }
  // Primitive: Length octets followed by one zero octet (or nullptr).
  const std::uint8_t* Contents() const noexcept { return Constructed() ? nullptr : FContents; }
  std::string_view ContentView() const noexcept;
  void SetContents(const void* buffer, std::int32_t length);
  void SetContents(std::string_view octets) {
    SetContents(octets.data(), static_cast<std::int32_t>(octets.size()));
  }
  // Contents become n zero octets; 0 leaves the node without a value and
  // -1 makes an indefinite-length node.
  void SetLength(std::int32_t n);
  void DisposeContent();
  // Recomputes Length bottom-up for DER output (indefinite nodes keep -1).
  std::int32_t CalculateLength();
  // No value to encode: a primitive without contents (a decoded or set
  // zero-length value is a value), a constructed node without items or
  // whose items are all empty.
  bool IsEmpty() const;
  // Primitive: the contents (BIT STRING without the unused-bits octet);
  // constructed: the node's whole encoding.
  std::string ContentOctets();
  // Dotted text of an OBJECT IDENTIFIER's contents.
  std::string AsOIDString() const;

  // ---- items ------------------------------------------------------------
  // -1 for a primitive node or one without an item array.
  std::int32_t ItemCount() const noexcept {
    if ((FFlags & (kConstructed | kHasItemList)) != (kConstructed | kHasItemList)) return -1;
    return FItems != nullptr ? static_cast<std::int32_t>(FItems->count) : 0;
  }
  std::int32_t Capacity() const noexcept {
    return Constructed() && FItems != nullptr ? static_cast<std::int32_t>(FItems->capacity) : 0;
  }
  TASN1Struct* Items(std::int32_t index) const {
    if (Constructed() && FItems != nullptr && static_cast<std::uint32_t>(index) < FItems->count &&
        FItems->slots[index] != nullptr) {
      return FItems->slots[index];
    }
    return ItemOutOfRange(index);
  }
  void AllocContents(std::int32_t count);
  TASN1Struct* AddItem();
  TASN1Struct* AddComposeField(std::uint8_t cls, bool constructed, std::uint32_t tag);
  std::int32_t AddItemCopy(TASN1Struct& source);
  void DeleteItem(std::int32_t index);
  void RemoveItem(TASN1Struct* item);
  std::int32_t IndexOfItem(const TASN1Struct* item) const;

  // ---- alternatives, linked nodes ---------------------------------------
  std::int32_t ChoiceCount() const noexcept;
  // A copy of a type shares the type's alternatives; an alternative that
  // is itself a CHOICE becomes the node's own (a private copy) when it is
  // handed out here, so selecting inside it leaves the type alone.
  TASN1Struct* Choices(std::int32_t index) const;
  void SetChoiceCount(std::int32_t count);
  // Appends an alternative and gives it the named type through the module
  // compiler's type-name hook (plain universal keywords work without it).
  TASN1Struct* AddChoice(const std::string& var_name, const std::string& type_name);
  // The element type of a list or an open type's declaration. Like an
  // alternative, a template with alternatives of its own becomes the
  // node's own copy when it is handed out.
  TASN1Struct* Template() const;
  TASN1Struct* Encapsulated() const noexcept;
  TASN1Struct* Owner() const noexcept { return FOwner; }
  // Replaces the template / encapsulated node (taking a reference).
  void SetTemplate(TASN1Struct* node);
  void SetEncapsulated(TASN1Struct* node);
  // Creates an empty node there when there is none; returns it.
  TASN1Struct* CreateTemplate();
  TASN1Struct* CreateEncapsulated();
  void FreeEncapsulated() { SetEncapsulated(nullptr); }
  // Names (or owner paths) of the open-type fields this field selects.
  const std::vector<std::string>& Identifies() const noexcept;
  // Gives this node and every node below it their own copies of the
  // alternatives and templates they still share with the types they were
  // copied from (what Choices and Template do one at a time). A tree that
  // several threads read at once, such as a registered template, is
  // separated before it is shared, so that reading it never copies.
  void SeparateSharedTypes();

  // ---- type information -------------------------------------------------
  void CopyTypeInfo(TASN1Struct* source, bool keep_items);
  void Assign(TASN1Struct* source);
  void TypeReferenceCopy(TASN1Struct* referenced);
  void SetAsDefault();
  void SortSET();

  // ---- CHOICE and open types --------------------------------------------
  void SelectChoice(std::int32_t index);
  bool TrySelectChoice(std::uint8_t cls, bool constructed, std::uint32_t tag);
  void TypeIdentify();
  void SetIDField(const std::string& path);
  // The node IDField resolves to (looked up each time).
  TASN1Struct* IdentifyingField();

  // ---- paths ------------------------------------------------------------
  TASN1Struct* FindField(std::string_view path) const;
  std::string GetNamePath(bool current = false) const;
  // FindField, then EditContent of the field found (through the value
  // conversions' hook); false when the path finds nothing.
  bool EditField(std::string_view path, const std::u16string& text);

  // ---- read-only mode ---------------------------------------------------
  bool ReadOnly() const noexcept { return (FFlags & kReadOnly) != 0; }
  void SetReadOnly(bool flag);
  bool Modified() const noexcept { return (FFlags & kModified) != 0; }
  void MarkModified();
  // The octets this node was decoded from (empty when it has none).
  std::string_view SourceSpan() const noexcept;
  // This node keeps the encoding that its span (and its descendants')
  // point into.
  bool HasRetainedEncoding() const noexcept;
  // Identifier and length octets of the last header read or written: the
  // first octets of the span when the node has one, else (a writable
  // node) those of its current identifiers and length as DER writes them,
  // or the BER form it was read in.
  std::string HeaderOctets() const;

  // ---- streams ----------------------------------------------------------
  // format 1: one DER/BER element; format 2: ASN.1 module text (compiler).
  std::int64_t LoadFromStream(Stream& stream, int format = 1);
  // Bit 1: DER; bit 2: module text (compiler); both: text + encoded value.
  std::int64_t SaveToStream(Stream& stream, int format = 1,
                            std::vector<std::string>* written_names = nullptr);
  // Convenience: the DER encoding as a byte string / loading from one.
  std::string EncodeToString();
  void LoadFromString(std::string_view der);

 private:
  friend class NodePool;
  friend class DerDecoder;
  friend class DerEncoder;
  friend struct NodeAccess;

  enum Flag : std::uint16_t {
    kConstructed = 1 << 0,
    kHasItemList = 1 << 1,
    kReadOnly = 1 << 2,
    kModified = 1 << 3,
    kTyped = 1 << 4,
    kKeepMarkers = 1 << 5,
    kHasSpan = 1 << 6,        // the node has a source span
    kHasExtra = 1 << 7,       // FExtra is in use
    kInline = 1 << 8,         // primitive contents in FInline
    kOwnsContents = 1 << 9,   // primitive contents on the heap, owned
    kOwnsChoices = 1 << 10,   // the alternatives are its own
    kOwnsTemplate = 1 << 11,  // the template is its own
    kLive = 1 << 12,          // handed out by the pool
    kDestroying = 1 << 13,
  };
  void SetFlag(std::uint16_t flag, bool on) noexcept {
    FFlags = static_cast<std::uint16_t>(on ? FFlags | flag : FFlags & ~flag);
  }

  const TTypeInfo& Type() const noexcept { return *FType; }
  // Items' failure: the index assertion, or "Item not assigned".
  [[noreturn]] TASN1Struct* ItemOutOfRange(std::int32_t index) const;
  // TypeName of an untyped node: its tag form.
  void SetUntypedName();
  // The node's own type information, copied first when it is shared.
  TTypeInfo& MutableType();
  // Takes type (one reference for the node, taken here).
  void ShareType(const TTypeInfo* type) noexcept;
  // Takes type, whose one reference the caller passes on.
  void AdoptType(TTypeInfo* type) noexcept;
  TNodeExtra* Extra() const noexcept { return (FFlags & kHasExtra) != 0 ? FExtra : nullptr; }
  TNodeExtra& EnsureExtra();
  // The span's first octet (nullptr without a span) and its length.
  const std::uint8_t* SpanStart() const noexcept;
  std::uint32_t SpanLength() const noexcept;
  void SetSpan(const std::uint8_t* start, std::uint32_t length);
  void ClearSpan() noexcept;
  // Drops the primitive contents (wiping owned ones); Length unchanged.
  void DropContents() noexcept;
  // Contents become a copy of length octets (plus the zero octet).
  void StoreContents(const std::uint8_t* octets, std::uint32_t length);
  void ReleaseItems() noexcept;
  void AppendItem(TASN1Struct* item);
  void ReserveItems(std::uint32_t count);

  // Assign's zero-copy path: decodes source's span, sharing its retained
  // encoding.
  void DecodeSharedSpan(TASN1Struct& source);
  // Takes alternative's type information (CHOICE and open types).
  void ApplyAlternative(TASN1Struct* alternative, std::int64_t choice_index);
  // The node holding the alternatives: this node, or a type-identified
  // template when the node has none of its own.
  TASN1Struct* AlternativeHolder();
  // The alternative at index as this node may change it: its own copy of a
  // shared CHOICE.
  TASN1Struct* OwnAlternative(std::int32_t index);
  // Alternative index without making anything private.
  TASN1Struct* SharedAlternative(std::int32_t index) const noexcept;
  // The alternative list becomes the node's own (see Choices).
  void OwnAllAlternatives();
  // Drops the private alternatives (the node's alternatives changed).
  void ForgetOwnAlternatives() noexcept;
  // The template as this node may change it (see Template).
  TASN1Struct* OwnTemplate();
  void SeparateBelow(std::unordered_set<TASN1Struct*>& seen, int depth);
  void CopyItemTypes(TASN1Struct& source);

  // 48 bytes: what every node needs; the rest is in FType (shared) or in
  // FExtra (the few nodes that need more).
  const TTypeInfo* FType;
  TASN1Struct* FOwner = nullptr;
  union {
    const std::uint8_t* FContents = nullptr;  // primitive
    TItemList* FItems;                        // constructed
  };
  union {
    std::uint8_t FInline[8];                   // kInline: small contents
    const std::uint8_t* FSpanStart = nullptr;  // constructed, kHasSpan
    TNodeExtra* FExtra;                        // kHasExtra
  };
  std::int32_t FLength = 0;
  std::uint32_t FTag = 0;
  std::atomic<std::int32_t> FRefCount{0};
  std::uint8_t FCls = 0;
  std::uint8_t FHeaderLength = 0;
  std::uint16_t FFlags = 0;
};

// ---- node variables ------------------------------------------------------
// Frees (releases) the node and clears the variable.
void FreeNode(ASN1Ref& node);
// Puts a new untyped node with these identifiers into the variable; a
// constructed one gets an empty item list.
void CreateNode(ASN1Ref& node, std::uint8_t cls, bool constructed, std::uint32_t tag);
// Encodes source and decodes the encoding into destination.
void CopyByEncoding(ASN1Ref& destination, TASN1Struct* source);

// ---- comparison ----------------------------------------------------------
bool ASN1StructCompare(TASN1Struct* a, TASN1Struct* b);
bool SameIdentifier(const TASN1Struct* a, const TASN1Struct* b);

}  // namespace halvex
