/*
 * Manages type descriptions that are shared by reference count, and remembers which results were
 * derived from them. Copy makes a new description, takes counts on the nodes it points to and
 * enters it in a global list. Drop gives a count back and, at the last one, releases the links,
 * leaves the list and frees. The list has a mutex, while the derived results hang on a lock-free
 * chain per description. Built-in descriptions stay outside both list and counting.
 */
#include "toolkit/asn1/node/internal/type_info.h"

#include <memory>
#include <mutex>

#include "toolkit/asn1/internal/asn1_format.h"
#include "toolkit/asn1/node/asn1_node.h"

namespace halvex {

using asn1_detail::Fmt;

namespace {

// Every TTypeInfo that is not built in, for engine shutdown.
std::mutex g_list_lock;
TTypeInfo* g_list = nullptr;

// A TTypeInfo remembers this many derivations at most: enough for every
// alternative of the declared types, bounded for hand-made ones.
constexpr std::int32_t kMaxDerived = 48;

}  // namespace

std::string TagFormName(std::uint8_t cls, std::uint32_t tag) {
  // Tested before the class, so the any tag gives "ANY" in every class. Otherwise tag 3 gives
  // "[3]" as a context tag and "[APPLICATION 3]" as an application tag.
  if (tag == kAnyTag) return "ANY";
  switch (cls) {
    case kClsApplication: return Fmt("[APPLICATION %d]", tag);
    case kClsContext: return Fmt("[%d]", tag);
    case kClsPrivate: return Fmt("[PRIVATE %d]", tag);
    default: return UniversalTypeName(tag);
  }
}

struct TTypeInfo::Unlisted {
  void operator()(TTypeInfo* type) const noexcept { delete type; }
};

TTypeInfo* TTypeInfo::Copy(const TTypeInfo& source) {
  // Freed again if a copy below fails: it counts nothing until then.
  std::unique_ptr<TTypeInfo, Unlisted> copy(new TTypeInfo(false));
  copy->TypeName = source.TypeName;
  copy->VarName = source.VarName;
  copy->DefaultValue = source.DefaultValue;
  copy->ImplicitTypeName = source.ImplicitTypeName;
  copy->ChoiceTypeName = source.ChoiceTypeName;
  copy->ChoiceVarName = source.ChoiceVarName;
  copy->TypeIdentifier = source.TypeIdentifier;
  copy->IDField = source.IDField;
  copy->IdentifiedBy = source.IdentifiedBy;
  copy->ModuleName = source.ModuleName;
  copy->Identifies = source.Identifies;
  copy->Choices = source.Choices;
  copy->Template = source.Template;
  copy->TemplateCounted = source.TemplateCounted;
  copy->ChoiceIndex = source.ChoiceIndex;
  copy->ImplicitTag = source.ImplicitTag;
  copy->Implicit = source.Implicit;
  copy->Optional = source.Optional;
  copy->HasDefault = source.HasDefault;
  copy->TypeIdentified = source.TypeIdentified;
  copy->TypeReferencePending = source.TypeReferencePending;
  // The pointers were copied bare above, so each needs a count of its own. ReleaseLinks gives
  // these counts back and likewise passes over a template that is not counted.
  for (TASN1Struct* alt : copy->Choices) {
    if (alt != nullptr) alt->AddRef();
  }
  if (copy->Template != nullptr && copy->TemplateCounted) copy->Template->AddRef();
  copy->Link();
  return copy.release();
}

TTypeInfo::~TTypeInfo() = default;

void TTypeInfo::Link() noexcept {
  std::lock_guard<std::mutex> guard(g_list_lock);
  next_ = g_list;
  if (g_list != nullptr) g_list->prev_ = this;
  g_list = this;
}

void TTypeInfo::Unlink() noexcept {
  std::lock_guard<std::mutex> guard(g_list_lock);
  if (prev_ != nullptr) {
    prev_->next_ = next_;
  } else if (g_list == this) {
    // No predecessor means the head or a type that was never linked; the comparison keeps the
    // latter from changing the list.
    g_list = next_;
  }
  if (next_ != nullptr) next_->prev_ = prev_;
  prev_ = next_ = nullptr;
}

// With released_nodes given, nodes are only collected there and their counts are left to the
// caller. The vector is passed on to Drop, so nodes of derived types end up in it too.
void TTypeInfo::ReleaseLinks(std::vector<TASN1Struct*>* released_nodes) noexcept {
  auto release = [&](TASN1Struct* node) {
    if (node == nullptr) return;
    if (released_nodes != nullptr) {
      released_nodes->push_back(node);
      return;
    }
    // An exception leaving this noexcept function would end the program, so it is swallowed and
    // the remaining links are still released.
    try {
      node->Release();
    } catch (...) {
    }
  };
  for (TASN1Struct* alt : Choices) release(alt);
  Choices.clear();
  if (Template != nullptr && TemplateCounted) release(Template);
  Template = nullptr;
  TDerivedEntry* entry = derived_.exchange(nullptr, std::memory_order_acq_rel);
  while (entry != nullptr) {
    TDerivedEntry* next = entry->next;
    if (entry->key.other != nullptr) entry->key.other->Drop(released_nodes);
    entry->result->Drop(released_nodes);
    delete entry;
    entry = next;
  }
}

void TTypeInfo::ForgetDerived() noexcept {
  TDerivedEntry* entry = derived_.exchange(nullptr, std::memory_order_acq_rel);
  // The type stays in use, so the count restarts at zero and RememberDerived can fill the chain
  // again.
  derived_count_.store(0, std::memory_order_relaxed);
  while (entry != nullptr) {
    TDerivedEntry* next = entry->next;
    if (entry->key.other != nullptr) entry->key.other->Drop();
    entry->result->Drop();
    delete entry;
    entry = next;
  }
}

void TTypeInfo::Drop(std::vector<TASN1Struct*>* released_nodes) const noexcept {
  if (builtin_) return;
  if (refs_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  auto* self = const_cast<TTypeInfo*>(this);
  // Runs without g_list_lock held: dropping a derived type can reach Unlink, which locks that
  // non-recursive mutex.
  self->ReleaseLinks(released_nodes);
  self->Unlink();
  delete self;
}

const TTypeInfo* TTypeInfo::Derived(const TDerivationKey& key) const noexcept {
  for (const TDerivedEntry* e = derived_.load(std::memory_order_acquire); e != nullptr;
       e = e->next) {
    // Handed out without a count of its own; the count held by the entry keeps the result alive.
    if (e->key == key) return e->result;
  }
  return nullptr;
}

void TTypeInfo::RememberDerived(const TDerivationKey& key, const TTypeInfo* result) const {
  // Claims a place first: with 47 remembered the call makes it 48, with 48 it undoes the claim and
  // remembers nothing.
  if (derived_count_.fetch_add(1, std::memory_order_relaxed) >= kMaxDerived) {
    derived_count_.fetch_sub(1, std::memory_order_relaxed);
    return;
  }
  auto* entry = new TDerivedEntry{key, result, nullptr};
  // Both counts are taken before the entry is published, since from then on another thread may
  // detach the chain and drop them.
  if (key.other != nullptr) key.other->Retain();
  result->Retain();
  TDerivedEntry* head = derived_.load(std::memory_order_relaxed);
  do {
    // A failed exchange reloads head, so next is set again on each try. The release order pairs
    // with the acquire load in Derived, which therefore sees a filled entry.
    entry->next = head;
  } while (!derived_.compare_exchange_weak(head, entry, std::memory_order_release,
                                           std::memory_order_relaxed));
}

void TTypeInfo::FreeAllAtShutdown() noexcept {
  std::lock_guard<std::mutex> guard(g_list_lock);
  while (g_list != nullptr) {
    TTypeInfo* type = g_list;
    g_list = type->next_;
    // Entries are deleted without Drop, which could lock g_list_lock again through Unlink. The
    // types they name are freed by this same loop or are built in.
    TDerivedEntry* entry = type->derived_.exchange(nullptr);
    while (entry != nullptr) {
      TDerivedEntry* next = entry->next;
      delete entry;
      entry = next;
    }
    delete type;
  }
}

namespace type_info_detail {
const TTypeInfo* g_empty = nullptr;
const TTypeInfo* g_untyped[4 * 32] = {};
}  // namespace type_info_detail

void InitBuiltinTypeInfo() {
  using namespace type_info_detail;
  if (g_empty != nullptr) return;
  // Built in: never freed, never counted.
  g_empty = new TTypeInfo(true);
  for (std::uint32_t c = 0; c < 4; ++c) {
    for (std::uint32_t t = 0; t < 32; ++t) {
      auto* type = new TTypeInfo(true);
      // The shift puts the class in the top two bits: c = 2, t = 3 gives class 0x80 and slot 67.
      // Slot 31 of each class is named "ANY".
      type->TypeName = TagFormName(static_cast<std::uint8_t>(c << 6), t == 31 ? kAnyTag : t);
      g_untyped[c * 32 + t] = type;
    }
  }
}

}  // namespace halvex
