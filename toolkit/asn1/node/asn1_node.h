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

// A complete encoding held in memory, shared by every node of a ReadOnly
// tree whose contents or source span point into it. It is wiped when the
// last node lets go of it, so re-encoding one node never invalidates the
// spans of its unchanged descendants.
class RetainedEncoding {
 public:
  explicit RetainedEncoding(std::string_view octets);
  explicit RetainedEncoding(std::size_t size);
  RetainedEncoding(const RetainedEncoding&) = delete;
  RetainedEncoding& operator=(const RetainedEncoding&) = delete;
  ~RetainedEncoding();
  const std::uint8_t* data() const noexcept { return bytes_.get(); }
  std::uint8_t* data() noexcept { return bytes_.get(); }
  std::size_t size() const noexcept { return size_; }

 private:
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::size_t size_;
};

class TASN1Struct {
 public:
  // Plain type information, set by the module compiler and by copying.
  std::string TypeName;      // "SEQUENCE", "[0]", "ANY", a declared name
  std::string VarName;       // field name inside the owner
  std::string DefaultValue;  // DER of the DEFAULT value (whole element)
  bool Optional = false;
  bool HasDefault = false;
  bool Typed = false;            // identifiers must match when decoding
  std::string ImplicitTypeName;  // underlying type of an implicit tag
  std::string ChoiceTypeName;    // TypeName of the selected alternative
  std::string ChoiceVarName;     // VarName of the selected alternative
  std::int32_t ChoiceIndex = -1;
  std::string TypeIdentifier;   // declared name in its module
  std::string IDField;          // path of the field selecting this open type
  std::string IdentifiedBy;     // DER contents of the IDENTIFIED BY value
  bool TypeIdentified = false;  // open type chosen by IDField
  std::string ModuleName;       // "(Default)" means no module
  bool KeepDecodedMarkers = false;
  std::uint32_t NodeCount = 0;  // nodes created while decoding or copying
  // A field whose type was still being compiled when the field was made (a
  // type that holds itself, directly or through others). It names the type
  // in TypeIdentifier and ModuleName and takes it from the type registry
  // when a value is decoded into it, so that templates stay finite.
  bool TypeReferencePending = false;

  TASN1Struct();
  TASN1Struct(const TASN1Struct&) = delete;
  TASN1Struct& operator=(const TASN1Struct&) = delete;
  ~TASN1Struct();

  // ---- references -------------------------------------------------------
  std::int32_t AddRef();
  // Frees the node when the count reaches 0; returns the new count.
  std::int32_t Release();
  std::int32_t RefCount() const noexcept { return FRefCount.load(); }

  // ---- identifiers ------------------------------------------------------
  std::uint8_t Cls() const noexcept { return FCls; }
  std::uint32_t Tag() const noexcept { return FTag; }
  bool Constructed() const noexcept { return FConstructed; }
  bool Implicit() const noexcept { return FImplicit; }
  std::uint32_t ImplicitTag() const noexcept { return FImplicitTag; }
  // ImplicitTag when Implicit, else Tag.
  std::uint32_t EffectiveTag() const noexcept { return FImplicit ? FImplicitTag : FTag; }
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
  const std::uint8_t* Contents() const noexcept { return FContents; }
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
  std::int32_t ItemCount() const noexcept;
  std::int32_t Capacity() const noexcept;
  TASN1Struct* Items(std::int32_t index) const;
  void AllocContents(std::int32_t count);
  TASN1Struct* AddItem();
  TASN1Struct* AddComposeField(std::uint8_t cls, bool constructed, std::uint32_t tag);
  std::int32_t AddItemCopy(TASN1Struct& source);
  void DeleteItem(std::int32_t index);
  void RemoveItem(TASN1Struct* item);
  std::int32_t IndexOfItem(const TASN1Struct* item) const;

  // ---- alternatives, linked nodes ---------------------------------------
  std::int32_t ChoiceCount() const noexcept;
  TASN1Struct* Choices(std::int32_t index) const;
  void SetChoiceCount(std::int32_t count);
  // Appends an alternative and gives it the named type through the module
  // compiler's type-name hook (plain universal keywords work without it).
  TASN1Struct* AddChoice(const std::string& var_name, const std::string& type_name);
  TASN1Struct* Template() const noexcept { return FTemplate; }
  TASN1Struct* Encapsulated() const noexcept { return FEncapsulated; }
  TASN1Struct* Owner() const noexcept { return FOwner; }
  // Replaces the template / encapsulated node (taking a reference).
  void SetTemplate(TASN1Struct* node);
  void SetEncapsulated(TASN1Struct* node);
  // Creates an empty node there when there is none; returns it.
  TASN1Struct* CreateTemplate();
  TASN1Struct* CreateEncapsulated();
  void FreeEncapsulated() { SetEncapsulated(nullptr); }
  // Names (or owner paths) of the open-type fields this field selects.
  const std::vector<std::string>& Identifies() const noexcept { return FIdentifies; }
  std::vector<std::string>& Identifies() noexcept { return FIdentifies; }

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
  // The node IDField resolved to (located on demand).
  TASN1Struct* IdentifyingField();

  // ---- paths ------------------------------------------------------------
  TASN1Struct* FindField(std::string_view path) const;
  std::string GetNamePath(bool current = false) const;
  // FindField, then EditContent of the field found (through the value
  // conversions' hook); false when the path finds nothing.
  bool EditField(std::string_view path, const std::u16string& text);

  // ---- read-only mode ---------------------------------------------------
  bool ReadOnly() const noexcept { return FReadOnly; }
  void SetReadOnly(bool flag);
  bool Modified() const noexcept { return FModified; }
  void MarkModified();
  // The octets this node was decoded from (empty when it has none).
  std::string_view SourceSpan() const noexcept;
  bool HasRetainedEncoding() const noexcept { return FOwnsRetained; }
  // Identifier and length octets of the last header read or written.
  std::string_view HeaderOctets() const noexcept {
    return {reinterpret_cast<const char*>(FHeader), FHeaderLength};
  }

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

  // Assign's zero-copy path: decodes source's span, sharing its retained
  // encoding.
  void DecodeSharedSpan(TASN1Struct& source);
  // CopyTypeInfo's copy of names, markers and identifiers.
  void CopyFields(const TASN1Struct& source, bool from_alternative);
  // Takes alternative's type information (CHOICE and open types).
  void ApplyAlternative(TASN1Struct* alternative);
  // The node holding the alternatives: this node, or a type-identified
  // template when the node has none of its own.
  TASN1Struct* AlternativeHolder();

  std::uint8_t FCls = 0;
  std::uint32_t FTag = 0;
  std::int32_t FLength = 0;
  bool FConstructed = false;
  bool FImplicit = false;
  std::uint32_t FImplicitTag = 0;
  bool FReadOnly = false;
  bool FModified = false;
  bool FDestroying = false;
  std::atomic<std::int32_t> FRefCount{0};

  // Primitive contents: FContents points into FOwnedContents or into
  // FRetained's octets.
  const std::uint8_t* FContents = nullptr;
  std::vector<std::uint8_t> FOwnedContents;
  // Constructed items; FHasItemList distinguishes "no item array".
  std::vector<TASN1Struct*> FItems;
  bool FHasItemList = false;
  std::vector<TASN1Struct*> FChoices;
  std::vector<std::string> FIdentifies;
  TASN1Struct* FTemplate = nullptr;
  bool FTemplateCounted = true;  // false for a recursive type's own owner
  TASN1Struct* FEncapsulated = nullptr;
  TASN1Struct* FOwner = nullptr;
  TASN1Struct* FIDFieldCache = nullptr;

  std::uint8_t FHeader[12] = {};
  std::uint32_t FHeaderLength = 0;

  // The retained encoding this node's span points into (shared with the
  // tree); FOwnsRetained when this node is the one that retained it.
  std::shared_ptr<RetainedEncoding> FRetained;
  bool FOwnsRetained = false;
  const std::uint8_t* FSpan = nullptr;
  std::uint32_t FSpanLength = 0;

  // Scratch of the SEQUENCE decoder.
  std::int32_t FDecodeField = -1;
  std::int32_t FDecodeChecked = -1;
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
