// Internal access to TASN1Struct's private state for the engine's own
// units (pool, codec, copying). Not part of the public interface.
#pragma once

#include <limits>

#include "toolkit/asn1/node/asn1_node.h"
#include "toolkit/asn1/node/internal/node_parts.h"
#include "toolkit/asn1/node/internal/node_pool.h"
#include "toolkit/asn1/node/internal/type_info.h"

namespace halvex {

// ApplyAlternative's choice index argument: leave ChoiceIndex as it is.
inline constexpr std::int64_t kKeepIndex = std::numeric_limits<std::int64_t>::min();

struct NodeAccess {
  static TNodeExtra* Extra(const TASN1Struct* node) noexcept { return node->Extra(); }
  static TNodeExtra& EnsureExtra(TASN1Struct* node) { return node->EnsureExtra(); }
  static const TTypeInfo& Type(const TASN1Struct* node) noexcept { return node->Type(); }
  static TTypeInfo& MutableType(TASN1Struct* node) { return node->MutableType(); }
  static void ShareType(TASN1Struct* node, const TTypeInfo* type) noexcept {
    node->ShareType(type);
  }
  static void AdoptType(TASN1Struct* node, TTypeInfo* type) noexcept { node->AdoptType(type); }

  static void SetOwner(TASN1Struct* node, TASN1Struct* owner) noexcept { node->FOwner = owner; }
  // Items without the checks of ItemCount and Items (the engine's loops).
  static std::uint32_t Count(const TASN1Struct* node) noexcept {
    return node->Constructed() && node->FItems != nullptr ? node->FItems->count : 0;
  }
  static TASN1Struct* Item(const TASN1Struct* node, std::uint32_t index) noexcept {
    return node->FItems->slots[index];
  }
  // A node fresh from the pool becomes owner's child, held once.
  static void MakeChild(TASN1Struct* child, TASN1Struct* owner, bool read_only,
                        bool keep_markers) noexcept {
    child->FRefCount.store(1, std::memory_order_relaxed);
    child->FOwner = owner;
    child->FFlags =
        static_cast<std::uint16_t>(child->FFlags | (read_only ? TASN1Struct::kReadOnly : 0) |
                                   (keep_markers ? TASN1Struct::kKeepMarkers : 0));
  }
  static void SetReadOnlyFlag(TASN1Struct* node, bool flag) noexcept {
    node->SetFlag(TASN1Struct::kReadOnly, flag);
  }
  static void SetRawTag(TASN1Struct* node, std::uint32_t tag) noexcept { node->FTag = tag; }
  static void SetRawCls(TASN1Struct* node, std::uint8_t cls) noexcept { node->FCls = cls; }
  // Only on a node without contents or items (a fresh one).
  static void SetRawConstructed(TASN1Struct* node, bool c) noexcept {
    node->SetFlag(TASN1Struct::kConstructed, c);
  }
  static void SetRawLength(TASN1Struct* node, std::int32_t length) noexcept {
    node->FLength = length;
  }
  static void SetHasItemList(TASN1Struct* node, bool flag) noexcept {
    node->SetFlag(TASN1Struct::kHasItemList, flag);
  }
  static bool HasItemList(const TASN1Struct* node) noexcept {
    return (node->FFlags & TASN1Struct::kHasItemList) != 0;
  }
  // Drops the contents and the span; Length becomes 0.
  static void ClearContents(TASN1Struct* node) noexcept {
    node->DropContents();
    node->FLength = 0;
    node->ClearSpan();
  }
  static void ClearSpan(TASN1Struct* node) noexcept { node->ClearSpan(); }
  // The alternative at index, the node's own copy when it made one.
  static TASN1Struct* AlternativeAt(const TASN1Struct* node, std::int32_t index) noexcept {
    return node->SharedAlternative(index);
  }
  // Puts item into slot index of owner (the caller handles the counts).
  static void ReplaceItem(TASN1Struct* owner, std::int32_t index, TASN1Struct* item) noexcept {
    owner->FItems->slots[index] = item;
  }
  // Keeps a node count that matters for reservation (see NodeCount).
  static void SetNodeCount(TASN1Struct* node, std::size_t count) {
    TNodeExtra* extra = node->Extra();
    if (extra == nullptr && count <= kNodeBlockSize) return;
    (extra != nullptr ? *extra : node->EnsureExtra()).node_count =
        static_cast<std::uint32_t>(count);
  }

  // node takes holder (when it keeps no encoding of its own): it is about
  // to leave the tree that kept the encoding its span points into.
  static void PinRetained(TASN1Struct* node, TRetained* holder);
  // node holds retained (its one reference passes to the node). The
  // encoding it held before goes, or, after a failed decode whose nodes
  // may still point into it, lives on as long as the new one.
  static void HoldRetained(TASN1Struct* node, TRetained* retained, bool keep_previous = false);
  // Releases a child that owner held, clearing the child's owner link; a
  // child that lives on keeps the encoding it points into.
  static void ReleaseChild(TASN1Struct* owner, TASN1Struct* child);
};

// Gives node the type information that edit makes of its current one:
// in place when the node's own, else a copy, remembered under key so that
// the next node deriving the same finds it.
template <typename Edit>
void DeriveType(TASN1Struct& node, const TTypeInfo::TDerivationKey& key, Edit edit) {
  const TTypeInfo& base = NodeAccess::Type(&node);
  if (!base.Shared()) {
    edit(NodeAccess::MutableType(&node));
    return;
  }
  if (const TTypeInfo* known = base.Derived(key)) {
    NodeAccess::ShareType(&node, known);
    return;
  }
  TTypeInfo* made = TTypeInfo::Copy(base);
  edit(*made);
  if (!base.Builtin()) base.RememberDerived(key, made);
  NodeAccess::AdoptType(&node, made);
}

// Makes element_type the template of type, counted or not (a recursive
// type's owner), adjusting the counts.
void AssignTemplate(TTypeInfo& type, TASN1Struct* element_type, bool counted);

// A new child node held once by owner (RefCount 1), inheriting the flags.
TASN1Struct* NewChild(TASN1Struct* owner, bool read_only, bool keep_markers);

}  // namespace halvex
