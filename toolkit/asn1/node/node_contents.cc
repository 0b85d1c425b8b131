// TASN1Struct: contents, items, the extra record, source spans and
// ReadOnly mode; the item list and the retained encoding.
#include <algorithm>
#include <cstring>
#include <new>

#include "toolkit/asn1/internal/asn1_format.h"
#include "toolkit/asn1/node/asn1_codec.h"
#include "toolkit/asn1/node/asn1_node.h"
#include "toolkit/asn1/node/internal/node_access.h"
#include "toolkit/asn1/oid/oid_text.h"
#include "toolkit/util/wipe.h"

namespace halvex {

using asn1_detail::Fmt;

namespace {

// Keeps what a node holds: contents octets for a primitive, a child list for a constructed node,
// plus its source span and read-only state. A primitive's octets sit inline in the node, in an
// owned heap block, or inside an encoding the node only points into; kInline and kOwnsContents
// tell which. The inline octets, a constructed node's span start and the extra record's pointer
// compete for one spare word, so code checks flags before reading it. Writers go through
// StoreContents and set FLength afterwards; children come and go through AllocContents and
// ReleaseChild, which lets a surviving child keep its encoding alive.
constexpr const char* kUnit = "Asn1";

// Owned contents live in a block that starts with its own size, so that
// the block is wiped whole whatever Length says by then.
constexpr std::size_t kContentsPrefix = sizeof(std::uint64_t);

// Returns a pointer just past the size prefix, so 5 octets take 8 + 5 + 1 = 14 bytes. Neither the
// octets nor the closing zero are set here; the caller fills both.
std::uint8_t* NewContents(std::uint32_t length) {
  auto* block = static_cast<std::uint8_t*>(::operator new(kContentsPrefix + length + 1));
  std::uint64_t size = length;
  std::memcpy(block, &size, sizeof size);
  return block + kContentsPrefix;
}

// Takes only pointers made by NewContents: it steps back to the prefix and trusts the size found
// there. Borrowed or inline contents have no prefix, so callers test kOwnsContents first.
void FreeContents(const std::uint8_t* contents) noexcept {
  auto* block = const_cast<std::uint8_t*>(contents) - kContentsPrefix;
  std::uint64_t size = 0;
  std::memcpy(&size, block, sizeof size);
  WipeMemory(block, static_cast<std::ptrdiff_t>(kContentsPrefix + size + 1));
  ::operator delete(block);
}

constexpr std::uint32_t kInlineCapacity = 7;  // contents octets; one more for the zero

}  // namespace

// ---- item list and retained encoding -------------------------------------------

TItemList* TItemList::Allocate(std::uint32_t capacity) {
  // A pooled list on the free chain keeps its link in slots[0], so even an empty list needs one
  // slot.
  if (capacity == 0) capacity = 1;
  if (NodePool* pool = NodePool::Current(); pool != nullptr && capacity <= kPooledCapacity) {
    // The pool rounds up to a power of two: asking for 5 gives a list with capacity 8. Read the
    // capacity from the list, not from the request.
    return pool->CreateItemList(capacity);
  }
  auto* list = static_cast<TItemList*>(::operator new(Bytes(capacity)));
  list->count = 0;
  list->capacity = capacity;
  return list;
}

// Consumes old, so the caller must replace its pointer with the result. The node pointers move as
// they are, with no change to reference counts, and capacity must be at least old->count.
TItemList* TItemList::Grow(TItemList* old, std::uint32_t capacity) {
  TItemList* list = Allocate(capacity);
  if (old != nullptr) {
    std::memcpy(list->slots, old->slots, sizeof(TASN1Struct*) * old->count);
    list->count = old->count;
    Free(old);
  }
  return list;
}

// Frees the array only; the nodes in it must have been released or moved already. A small list
// made while no pool was current may have a capacity such as 5, which FreeItemList recognizes and
// deletes instead of chaining.
void TItemList::Free(TItemList* list) noexcept {
  if (NodePool* pool = NodePool::Current(); pool != nullptr && list->capacity <= kPooledCapacity) {
    pool->FreeItemList(list);
    return;
  }
  ::operator delete(list);
}

// Object and octets share one allocation, the octets starting right after the object. Only the
// closing zero is written here; the rest is for the caller to fill.
TRetained* TRetained::Create(std::size_t size) {
  void* memory = ::operator new(sizeof(TRetained) + size + 1);
  auto* retained = ::new (memory) TRetained(size);
  retained->bytes_ = reinterpret_cast<std::uint8_t*>(retained + 1);
  retained->bytes_[size] = 0;
  return retained;
}

TRetained* TRetained::Create(const void* octets, std::size_t size) {
  TRetained* retained = Create(size);
  // An empty encoding may come with a null pointer, which memcpy must not be given even for zero
  // bytes.
  if (size > 0) std::memcpy(retained->bytes_, octets, size);
  return retained;
}

// Follows the previous_ chain in a loop, so a long chain of encodings does not deepen the stack.
// It stops at the first one that still has another holder.
void TRetained::Drop() noexcept {
  TRetained* r = this;
  while (r != nullptr && r->refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    // Read before the object is destroyed; the reference it stands for is dropped by the next turn
    // of the loop.
    TRetained* previous = r->previous_;
    WipeMemory(r->bytes_, static_cast<std::ptrdiff_t>(r->size_ + 1));
    r->~TRetained();
    ::operator delete(r);
    r = previous;
  }
}

void TRetained::KeepPrevious(TRetained* previous) noexcept {
  if (previous == nullptr) return;
  // The new reference is taken before the old one is dropped, so passing the encoding already held
  // cannot free it in between.
  previous->Retain();
  if (previous_ != nullptr) previous_->Drop();
  previous_ = previous;
}

// ---- extra record and spans ----------------------------------------------------

TNodeExtra& TASN1Struct::EnsureExtra() {
  // Safe to call repeatedly. The first call allocates the record before it touches the node, then
  // moves out whatever the spare word held.
  if ((FFlags & kHasExtra) != 0) return *FExtra;
  TNodeExtra* extra = NodePool::Running().CreateExtra();
  // The spare word is the record's now: what it held moves there.
  if (Constructed()) {
    extra->span_start = FSpanStart;
  } else if ((FFlags & kInline) != 0) {
    // Inline octets cannot stay once FExtra takes their place, so they go to the heap, closing
    // zero included. FContents and the flags switch together, so that DropContents later frees the
    // block.
    std::uint8_t* heap = NewContents(static_cast<std::uint32_t>(FLength));
    std::memcpy(heap, FInline, static_cast<std::size_t>(FLength) + 1);
    WipeMemory(FInline, sizeof FInline);
    FContents = heap;
    FFlags = static_cast<std::uint16_t>((FFlags & ~kInline) | kOwnsContents);
  }
  FExtra = extra;
  FFlags |= kHasExtra;
  return *extra;
}

const std::uint8_t* TASN1Struct::SpanStart() const noexcept {
  // A stored start wins; otherwise a constructed node reads the spare word and a primitive counts
  // back from its contents. Contents at offset 12 with a 2-octet header give a start at offset 10.
  if ((FFlags & kHasSpan) == 0) return nullptr;
  if ((FFlags & kHasExtra) != 0 && FExtra->span_start != nullptr) return FExtra->span_start;
  // With an extra record the spare word holds the record's pointer, not a span start, so it must
  // not be read as one.
  if (Constructed()) return (FFlags & kHasExtra) != 0 ? nullptr : FSpanStart;
  return FContents - FHeaderLength;
}

std::uint32_t TASN1Struct::SpanLength() const noexcept {
  if ((FFlags & kHasSpan) == 0) return 0;
  // A stored length of 0 means "derive it": a 2-octet header with 5 octets of contents gives 7.
  // The clamp below counts a negative length as no contents.
  if ((FFlags & kHasExtra) != 0 && FExtra->span_length != 0) return FExtra->span_length;
  return FHeaderLength + static_cast<std::uint32_t>(std::max<std::int32_t>(FLength, 0));
}

// A primitive's span starts at its header, right before the contents it
// points to, and a definite length says how long it is: only other spans
// (constructed nodes, indefinite lengths, a new encoding) are stored.
void TASN1Struct::SetSpan(const std::uint8_t* start, std::uint32_t length) {
  // True when header plus contents account for the whole span, as with 4 + 300 = 304. An
  // indefinite length is negative and so never qualifies.
  const bool derived_length = FLength >= 0 && length == FHeaderLength + std::uint32_t(FLength);
  if (!Constructed() && derived_length && start + FHeaderLength == FContents &&
      (FFlags & kInline) == 0) {
    // SpanStart and SpanLength prefer stored values, so those left from an earlier span must go
    // for the derived ones to show.
    if (TNodeExtra* extra = Extra()) extra->span_start = nullptr, extra->span_length = 0;
  } else if (Constructed() && derived_length && (FFlags & kHasExtra) == 0) {
    FSpanStart = start;
  } else {
    TNodeExtra& extra = EnsureExtra();
    extra.span_start = start;
    extra.span_length = derived_length ? 0 : length;
  }
  FFlags |= kHasSpan;
}

// Also gives up this node's hold on a retained encoding, so contents pointing into it must be
// dropped or copied out first.
void TASN1Struct::ClearSpan() noexcept {
  FFlags = static_cast<std::uint16_t>(FFlags & ~kHasSpan);
  if (TNodeExtra* extra = Extra()) {
    extra->span_start = nullptr;
    extra->span_length = 0;
    if (extra->retained != nullptr) {
      extra->retained->Drop();
      extra->retained = nullptr;
    }
  } else if (Constructed()) {
    // Only a constructed node is reset here: a primitive's spare word may hold inline contents.
    FSpanStart = nullptr;
  }
}

// The view owns nothing and lasts only as long as the encoding it points into.
std::string_view TASN1Struct::SourceSpan() const noexcept {
  const std::uint8_t* start = SpanStart();
  if (start == nullptr) return {};
  return {reinterpret_cast<const char*>(start), SpanLength()};
}

// Looks at this node alone; RetainedOf also searches its owners.
bool TASN1Struct::HasRetainedEncoding() const noexcept {
  TNodeExtra* extra = Extra();
  return extra != nullptr && extra->retained != nullptr;
}

// Prefers the octets as they were read: from the span, then from the header kept in the extra
// record. Only when neither exists is a header of nonzero length encoded anew from tag and length.
std::string TASN1Struct::HeaderOctets() const {
  if (const std::uint8_t* start = SpanStart()) {
    return std::string(reinterpret_cast<const char*>(start), FHeaderLength);
  }
  if (FHeaderLength == 0) return {};
  if (TNodeExtra* extra = Extra(); extra != nullptr && extra->header_stored) {
    return std::string(reinterpret_cast<const char*>(extra->header), FHeaderLength);
  }
  return EncodeIdentifier(FCls, Constructed(), FTag) + EncodeLength(FLength);
}

// Takes over the caller's reference on retained instead of adding one.
void NodeAccess::HoldRetained(TASN1Struct* node, TRetained* retained, bool keep_previous) {
  TNodeExtra& extra = node->EnsureExtra();
  if (extra.retained == retained) {
    // The node already has its own count on this encoding, so the one handed in is surplus.
    retained->Drop();
    return;
  }
  if (extra.retained != nullptr) {
    // The new encoding takes its reference on the old one before the node drops its own, so octets
    // still pointed at in the old one stay valid.
    if (keep_previous) retained->KeepPrevious(extra.retained);
    extra.retained->Drop();
  }
  extra.retained = retained;
}

// Unlike HoldRetained, this adds a reference of its own. A node that already holds an encoding
// keeps it.
void NodeAccess::PinRetained(TASN1Struct* node, TRetained* holder) {
  if (holder == nullptr || node->HasRetainedEncoding()) return;
  holder->Retain();
  node->EnsureExtra().retained = holder;
}

void NodeAccess::ReleaseChild(TASN1Struct* owner, TASN1Struct* child) {
  if (child == nullptr || !NodePool::IsLive(child)) return;
  // Someone else still holds the child, and its contents may point into the owner's encoding. With
  // a count of 2 it is pinned here and lives on with a count of 1.
  if (child->RefCount() > 1) PinRetained(child, RetainedOf(owner));
  if (child->FOwner == owner) child->FOwner = nullptr;
  // Without a current pool the count is left alone, since shutdown takes every node back itself.
  if (NodePool::Current() != nullptr) child->Release();
}

// ---- contents --------------------------------------------------------------

void TASN1Struct::DropContents() noexcept {
  // Borrowed contents are merely forgotten, while owned and inline ones are wiped. FLength keeps
  // its old value, so the caller must set it.
  if (Constructed()) return;
  if ((FFlags & kOwnsContents) != 0) {
    FreeContents(FContents);
  } else if ((FFlags & kInline) != 0) {
    WipeMemory(FInline, sizeof FInline);
  }
  FContents = nullptr;
  FFlags = static_cast<std::uint16_t>(FFlags & ~(kOwnsContents | kInline));
}

// Makes the node's own copy: up to 7 octets inline if there is no extra record, otherwise in a
// heap block. A null source gives zeros. FLength is left to the caller.
void TASN1Struct::StoreContents(const std::uint8_t* octets, std::uint32_t length) {
  if (length <= kInlineCapacity && (FFlags & kHasExtra) == 0) {
    // The source may be these very contents: copy before dropping them.
    std::uint8_t staged[sizeof FInline] = {};
    if (length > 0 && octets != nullptr) std::memcpy(staged, octets, length);
    DropContents();
    std::memcpy(FInline, staged, sizeof staged);
    WipeMemory(staged, sizeof staged);
    FContents = FInline;
    FFlags |= kInline;
    return;
  }
  // The old contents are dropped only after the copy, because octets may point into them. A failed
  // allocation therefore leaves the node as it was.
  std::uint8_t* heap = NewContents(length);
  if (length > 0 && octets != nullptr) {
    std::memcpy(heap, octets, length);
  } else {
    std::memset(heap, 0, length);
  }
  heap[length] = 0;
  DropContents();
  FContents = heap;
  FFlags |= kOwnsContents;
}

std::string_view TASN1Struct::ContentView() const noexcept {
  if (Constructed() || FContents == nullptr || FLength <= 0) return {};
  return {reinterpret_cast<const char*>(FContents), static_cast<std::size_t>(FLength)};
}

void TASN1Struct::SetContents(const void* buffer, std::int32_t length) {
  HALVEX_ASSERT(kUnit, !ReadOnly(),
                Fmt("Field: %s. Cannot set contents of a ReadOnly field", VarName()));
  HALVEX_ASSERT(kUnit, !Constructed(),
                Fmt("Field: %s. Cannot set contents of a constructed type", VarName()));
  HALVEX_ASSERT(kUnit, length >= 0, Fmt("Field: %s. Cannot set length %d ", VarName(), length));
  StoreContents(static_cast<const std::uint8_t*>(buffer), static_cast<std::uint32_t>(length));
  // Set only once the octets are stored, so a failed allocation leaves the old length with the old
  // contents.
  FLength = length;
}

// Discards the present value. A positive n leaves n zero octets to be filled in; 0 and indefinite
// store nothing.
void TASN1Struct::SetLength(std::int32_t n) {
  HALVEX_ASSERT(kUnit, !Constructed() && n >= -1,
                Fmt("Field: %s. Cannot set length %d ", VarName(), n));
  HALVEX_ASSERT(kUnit, !ReadOnly(), Fmt("Field: %s. Cannot set length %d ", VarName(), n));
  DropContents();
  if (n == kIndefinite || n == 0) {
    // Length 0 leaves the node without a value (IsEmpty).
    FLength = n;
    return;
  }
  StoreContents(nullptr, static_cast<std::uint32_t>(n));
  FLength = n;
}

void TASN1Struct::DisposeContent() {
  if (Constructed()) {
    // Releases the children first, since freeing the list does not touch the nodes in it.
    if (ItemCount() > 0) AllocContents(0);
    if (FItems != nullptr) TItemList::Free(FItems);
    FItems = nullptr;
  }
  SetFlag(kHasItemList, false);
  // Contents go before the span, because ClearSpan may free the encoding they point into.
  DropContents();
  ClearSpan();
  FLength = 0;
}

std::string TASN1Struct::ContentOctets() {
  if (Constructed()) return EncodeToString();
  std::string_view view = ContentView();
  // Outside the universal class the tag does not reveal the type, so the implicit tag is
  // consulted. A BIT STRING's first octet counts unused bits and is left out: 03 A8 gives A8.
  bool bit_string = FCls == kClsUniversal ? FTag == kTagBitString
                                          : (Implicit() && ImplicitTag() == kTagBitString);
  if (bit_string && !view.empty()) view.remove_prefix(1);
  return std::string(view);
}

std::string TASN1Struct::AsOIDString() const {
  if (Constructed()) {
    // Looks through wrappers with a single item, such as an explicit tag around the identifier;
    // any other item count gives empty text.
    if (ItemCount() == 1) return Items(0)->AsOIDString();
    return {};
  }
  return OIDToText(ContentView());
}

// ---- items -----------------------------------------------------------------

TASN1Struct* TASN1Struct::ItemOutOfRange(std::int32_t index) const {
  // An index within range gets past the first check, which means the slot itself was null; hence
  // the second message.
  std::int32_t count = Constructed() && FItems != nullptr ? std::int32_t(FItems->count) : 0;
  HALVEX_ASSERT(kUnit, index >= 0 && index < count,
                Fmt("Index %d out of range (%d)\r\nTypeName: %s", index, count, TypeName()));
  AssertionFailed(kUnit, "Item not assigned");
}

void TASN1Struct::ReserveItems(std::uint32_t count) {
  if (FItems == nullptr || FItems->capacity < count) FItems = TItemList::Grow(FItems, count);
}

// Stores the pointer without adding a reference or setting an owner. Requested capacities go 4, 8,
// 16, so repeated appends seldom copy the list.
void TASN1Struct::AppendItem(TASN1Struct* item) {
  if (FItems == nullptr || FItems->count == FItems->capacity) {
    std::uint32_t have = FItems != nullptr ? FItems->capacity : 0;
    ReserveItems(have < 4 ? 4 : have * 2);
  }
  FItems->slots[FItems->count++] = item;
}

TASN1Struct* NewChild(TASN1Struct* owner, bool read_only, bool keep_markers) {
  // Running() is asked only when there is no current pool, and then reports why the engine is
  // unavailable.
  NodePool* pool = NodePool::Current();
  TASN1Struct* child = (pool != nullptr ? *pool : NodePool::Running()).Create();
  NodeAccess::MakeChild(child, owner, read_only, keep_markers);
  return child;
}

// Brings the list to exactly count items, releasing from the end or adding blank children. Going
// from 5 to 3 releases items 4 and 3.
void TASN1Struct::AllocContents(std::int32_t count) {
  HALVEX_ASSERT(kUnit, count >= 0, Fmt("Could not allocate %d items", count));
  if (!Constructed()) SetConstructed(true);
  SetFlag(kHasItemList, true);
  auto wanted = static_cast<std::uint32_t>(count);
  // The 16 spare slots serve callers that add one item at a time: needing 21 requests 37, so the
  // next 16 additions do not move the list.
  if (wanted > static_cast<std::uint32_t>(Capacity())) ReserveItems(wanted + 16);
  while (FItems != nullptr && FItems->count > wanted) {
    // The count drops before the release, so the list no longer covers this item even if releasing
    // it throws.
    TASN1Struct* item = FItems->slots[--FItems->count];
    try {
      NodeAccess::ReleaseChild(this, item);
    } catch (const std::exception& e) {
      throw Exception(Fmt("Failure releasing item %d (%d - %d):\r\n%s",
                          static_cast<long long>(FItems->count), count,
                          static_cast<long long>(FItems->count + 1), e.what()));
    }
  }
  bool read_only = ReadOnly(), keep = KeepDecodedMarkers();
  while (FItems != nullptr && FItems->count < wanted) {
    // The count rises only after the slot is filled; if making a child throws, the list still
    // covers valid items only.
    FItems->slots[FItems->count] = NewChild(this, read_only, keep);
    ++FItems->count;
  }
}

TASN1Struct* TASN1Struct::AddItem() {
  if (!Constructed()) throw Exception("Destination is not a constructed type");
  // The element type is read, not changed: several threads may use it.
  TASN1Struct* element_type = FType->Template;
  AllocContents(ItemCount() + 1);
  TASN1Struct* item = FItems->slots[FItems->count - 1];
  if (element_type != nullptr) {
    item->CopyTypeInfo(element_type, false);
  } else {
    item->SetConstructed(true);
    item->FTag = kAnyTag;
    item->FCls = kClsUniversal;
    item->SetTypeNameText("ANY");
    item->SetTyped(true);
  }
  return item;
}

TASN1Struct* TASN1Struct::AddComposeField(std::uint8_t cls, bool constructed, std::uint32_t tag) {
  // Checked before any item is added, so a refused call leaves the node unchanged. Only the
  // universal class is restricted; a context tag with the same number may be primitive.
  HALVEX_ASSERT(kUnit,
                !(cls == kClsUniversal && (tag == kTagSequence || tag == kTagSet) && !constructed),
                "A SEQUENCE or SET must be constructed");
  if (!Constructed()) throw Exception("Destination is not a constructed type");
  AllocContents(ItemCount() + 1);
  TASN1Struct* item = FItems->slots[FItems->count - 1];
  item->SetConstructed(constructed);
  item->SetTag(tag);
  item->SetCls(cls);
  return item;
}

// The new item is a node of its own filled from source, which stays with the caller. Returns this
// node's recalculated length.
std::int32_t TASN1Struct::AddItemCopy(TASN1Struct& source) {
  if (!Constructed()) throw Exception("Destination is not a constructed type");
  AllocContents(ItemCount() + 1);
  FItems->slots[FItems->count - 1]->Assign(&source);
  return CalculateLength();
}

void TASN1Struct::DeleteItem(std::int32_t index) {
  TASN1Struct* item = Items(index);
  // Closes the gap before the release, so the list never shows the departing item. Deleting index
  // 1 of 5 moves 3 pointers.
  std::memmove(FItems->slots + index, FItems->slots + index + 1,
               sizeof(TASN1Struct*) * (FItems->count - std::uint32_t(index) - 1));
  --FItems->count;
  NodeAccess::ReleaseChild(this, item);
}

void TASN1Struct::RemoveItem(TASN1Struct* item) {
  std::int32_t index = IndexOfItem(item);
  if (index >= 0) DeleteItem(index);
}

// Compares node identity, not values, and returns -1 when the node is not a direct item.
std::int32_t TASN1Struct::IndexOfItem(const TASN1Struct* item) const {
  if (!Constructed() || FItems == nullptr) return -1;
  for (std::uint32_t i = 0; i < FItems->count; ++i) {
    if (FItems->slots[i] == item) return static_cast<std::int32_t>(i);
  }
  return -1;
}

// ---- read-only mode ----------------------------------------------------------

void TASN1Struct::MarkModified() {
  // Every enclosing node is flagged up to the root, since a change below alters what each of them
  // encodes to.
  for (TASN1Struct* node = this; node != nullptr; node = node->FOwner) node->FFlags |= kModified;
}

void TASN1Struct::SetReadOnly(bool flag) {
  TASN1Struct* encapsulated = Encapsulated();
  if (flag) {
    if (!ReadOnly()) {
      SetFlag(kReadOnly, true);
      SetFlag(kModified, false);
      if (!Constructed()) {
        // A read-only value is decoded in place: start from the default.
        DropContents();
        FLength = 0;
        ClearSpan();
        if (HasDefault() && !DefaultValue().empty()) {
          try {
            LoadFromString(DefaultValue());
          } catch (const std::exception&) {
          }
        }
      }
    }
    // Items are visited even if this node was read-only already, so the whole tree ends up in the
    // same mode.
    for (std::int32_t i = 0, n = std::max(ItemCount(), 0); i < n; ++i) {
      if (TASN1Struct* item = FItems->slots[i]) item->SetReadOnly(true);
    }
    if (encapsulated != nullptr) encapsulated->SetReadOnly(true);
    return;
  }
  // Descendants go first: each copies its octets out of the encoding before ClearSpan below may
  // drop this node's hold on it.
  for (std::int32_t i = 0, n = std::max(ItemCount(), 0); i < n; ++i) {
    if (TASN1Struct* item = FItems->slots[i]) item->SetReadOnly(false);
  }
  if (encapsulated != nullptr) encapsulated->SetReadOnly(false);
  if (!ReadOnly()) return;
  SetFlag(kReadOnly, false);
  if (!Constructed() && FContents != nullptr && (FFlags & (kOwnsContents | kInline)) == 0) {
    // The contents point into the retained encoding: this node keeps its
    // own copy from now on (taken before the encoding may go).
    StoreContents(FContents, static_cast<std::uint32_t>(std::max<std::int32_t>(FLength, 0)));
  }
  ClearSpan();
  // The owner's encoding can no longer be taken as matching a part that may now be edited.
  if (FOwner != nullptr) FOwner->MarkModified();
}

}  // namespace halvex
