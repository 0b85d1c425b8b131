// The type information of a node, shared by reference. Internal to the
// ASN.1 engine.
//
// A template and every node typed from it point at one TTypeInfo: copying
// type information is taking a reference, not copying a dozen strings and
// lists into each node. A TTypeInfo never changes while more than one node
// (or cache entry) refers to it; a node that edits its type information
// first takes a private copy (copy on write, TASN1Struct::MutableType).
//
// Selecting a CHOICE alternative or identifying an open type derives a new
// TTypeInfo from the node's and the alternative's. Derivations are pure
// functions of the two, so each TTypeInfo remembers the ones made from it
// (Derived / RememberDerived): decoding the same type again finds them and
// only swaps a pointer.
//
// Every TTypeInfo that is not one of the built-in ones (EmptyTypeInfo,
// UntypedTypeInfo) is listed, so that engine shutdown frees those that
// nodes still held.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace halvex {

class TASN1Struct;

class TTypeInfo {
 public:
  std::string TypeName;
  std::string VarName;
  std::string DefaultValue;
  std::string ImplicitTypeName;
  std::string ChoiceTypeName;
  std::string ChoiceVarName;
  std::string TypeIdentifier;
  std::string IDField;
  std::string IdentifiedBy;
  std::string ModuleName;
  std::vector<std::string> Identifies;
  // Alternatives of a CHOICE or open type, each counted once.
  std::vector<TASN1Struct*> Choices;
  // Element type of a list, or the declaration of an open type; counted
  // unless it is an owner of the nodes using it (a recursive type).
  TASN1Struct* Template = nullptr;
  bool TemplateCounted = true;
  std::int32_t ChoiceIndex = -1;
  std::uint32_t ImplicitTag = 0;
  bool Implicit = false;
  bool Optional = false;
  bool HasDefault = false;
  bool TypeIdentified = false;
  // A field whose type was still being compiled when it was made (a type
  // that holds itself): it takes the type from the registry when a value
  // is decoded into it.
  bool TypeReferencePending = false;

  // A new, listed copy of source with one reference (held by the caller);
  // it takes its own counts on source's Template and Choices.
  static TTypeInfo* Copy(const TTypeInfo& source);

  TTypeInfo(const TTypeInfo&) = delete;
  TTypeInfo& operator=(const TTypeInfo&) = delete;

  void Retain() const noexcept {
    if (!builtin_) refs_.fetch_add(1, std::memory_order_relaxed);
  }
  // Drops one reference; the last frees the object. Nodes it counted are
  // released, or, when released_nodes is given, appended there for the
  // caller to release (node teardown keeps its own work list).
  void Drop(std::vector<TASN1Struct*>* released_nodes = nullptr) const noexcept;
  // Whether an edit must copy first: another holder may see this object.
  bool Shared() const noexcept { return builtin_ || refs_.load(std::memory_order_acquire) != 1; }
  bool Builtin() const noexcept { return builtin_; }

  // What a derivation was made from; see TypeInfoDerivation.
  struct TDerivationKey {
    std::uint32_t kind;
    const TTypeInfo* other;
    std::int64_t a;
    std::int64_t b;
    bool operator==(const TDerivationKey&) const = default;
  };
  // A remembered derivation, or nullptr. The result is not retained for
  // the caller.
  const TTypeInfo* Derived(const TDerivationKey& key) const noexcept;
  // Remembers result (taking a reference on it and on key.other). A
  // TTypeInfo keeps at most a few dozen; beyond that nothing is added.
  void RememberDerived(const TDerivationKey& key, const TTypeInfo* result) const;

  // Forgets the remembered derivations (before an edit in place: they
  // were made from the old values). Only for an unshared object.
  void ForgetDerived() noexcept;

  // Frees every listed TTypeInfo without releasing the nodes they count
  // (engine shutdown: the pool has taken every node back already).
  static void FreeAllAtShutdown() noexcept;

 private:
  struct TDerivedEntry {
    TDerivationKey key;
    const TTypeInfo* result;
    TDerivedEntry* next;
  };
  friend void InitBuiltinTypeInfo();
  // Deletes a TTypeInfo not yet listed.
  struct Unlisted;

  explicit TTypeInfo(bool builtin) noexcept : builtin_(builtin) {}
  ~TTypeInfo();
  void Link() noexcept;
  void Unlink() noexcept;
  void ReleaseLinks(std::vector<TASN1Struct*>* released_nodes) noexcept;

  mutable std::atomic<std::int32_t> refs_{1};
  mutable std::atomic<TDerivedEntry*> derived_{nullptr};
  mutable std::atomic<std::int32_t> derived_count_{0};
  const bool builtin_;
  TTypeInfo* prev_ = nullptr;
  TTypeInfo* next_ = nullptr;
};

// Kinds of remembered derivations (TDerivationKey::kind).
enum TypeInfoDerivation : std::uint32_t {
  kDeriveAlternative = 1,  // an alternative applied (CHOICE, open type)
  kDeriveNoSelection,      // SelectChoice(-1)
  kDeriveUnidentified,     // an open type no alternative matched
  kDeriveChoiceIndex,      // ChoiceIndex alone changed
  kDeriveDecodedMarkers,   // OPTIONAL and DEFAULT dropped (KeepDecodedMarkers)
};

namespace type_info_detail {
extern const TTypeInfo* g_empty;
extern const TTypeInfo* g_untyped[4 * 32];
}  // namespace type_info_detail

// Makes the built-in type information below (engine start-up; once).
void InitBuiltinTypeInfo();

// The type information of a fresh node: everything empty.
inline const TTypeInfo& EmptyTypeInfo() noexcept { return *type_info_detail::g_empty; }

// The type information of an untyped node whose TypeName is its tag form
// ("INTEGER", "[0]", "[APPLICATION 3]", "ANY"), for short-form tags and
// the any-tag; nullptr for other tags.
inline const TTypeInfo* UntypedTypeInfo(std::uint8_t cls, std::uint32_t tag) noexcept {
  std::uint32_t slot = tag;
  if (tag == 0xFFFFFFFFu) {
    slot = 31;
  } else if (tag > 30) {
    return nullptr;
  }
  return type_info_detail::g_untyped[(cls >> 6) * 32 + slot];
}

// The TypeName of an untyped node with these identifiers.
std::string TagFormName(std::uint8_t cls, std::uint32_t tag);

}  // namespace halvex
