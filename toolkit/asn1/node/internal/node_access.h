// Internal access to TASN1Struct's private state for the engine's own
// units (pool, codec, copying). Not part of the public interface.
#pragma once

#include "toolkit/asn1/node/asn1_node.h"
#include "toolkit/asn1/node/internal/node_pool.h"

namespace halvex {

struct NodeAccess {
  static TASN1Struct*& Owner(TASN1Struct* node) { return node->FOwner; }
  static std::vector<TASN1Struct*>& ItemList(TASN1Struct* node) { return node->FItems; }
  static std::vector<TASN1Struct*>& ChoiceList(TASN1Struct* node) { return node->FChoices; }
  static TASN1Struct*& IDFieldCache(TASN1Struct* node) { return node->FIDFieldCache; }
  static bool& TemplateCounted(TASN1Struct* node) { return node->FTemplateCounted; }
  static TASN1Struct*& TemplateSlot(TASN1Struct* node) { return node->FTemplate; }
  static void SetRawTag(TASN1Struct* node, std::uint32_t tag) { node->FTag = tag; }
  static void SetRawCls(TASN1Struct* node, std::uint8_t cls) { node->FCls = cls; }
  static void SetRawConstructed(TASN1Struct* node, bool c) { node->FConstructed = c; }
  static void SetRawImplicitTag(TASN1Struct* node, std::uint32_t tag) { node->FImplicitTag = tag; }
  static void SetRawLength(TASN1Struct* node, std::int32_t length) { node->FLength = length; }
  static bool HasItemList(const TASN1Struct* node) { return node->FHasItemList; }
  static std::vector<std::uint8_t>& OwnedContents(TASN1Struct* node) {
    return node->FOwnedContents;
  }
  static void ClearContents(TASN1Struct* node) {
    node->FContents = nullptr;
    node->FLength = 0;
    ClearSpan(node);
  }
  static void MarkRetainedOwner(TASN1Struct* node) {
    node->FOwnsRetained = node->FRetained != nullptr;
  }
  static void ClearSpan(TASN1Struct* node) {
    node->FSpan = nullptr;
    node->FSpanLength = 0;
    node->FRetained.reset();
    node->FOwnsRetained = false;
  }
  static void SetHasItemList(TASN1Struct* node, bool flag) { node->FHasItemList = flag; }

  static void SetOwner(TASN1Struct* node, TASN1Struct* owner) { node->FOwner = owner; }
  static void SetReadOnlyFlag(TASN1Struct* node, bool flag) { node->FReadOnly = flag; }
  static void ReleaseChild(TASN1Struct* owner, TASN1Struct* child) {
    if (child == nullptr) return;
    if (child->FOwner == owner) child->FOwner = nullptr;
    if (owner->FIDFieldCache == child) owner->FIDFieldCache = nullptr;
    NodePool* pool = NodePool::Current();
    if (pool && pool->IsLive(child)) child->Release();
  }
};

// A new child node held once by owner (RefCount 1), inheriting the flags.
TASN1Struct* NewChild(TASN1Struct* owner, bool read_only, bool keep_markers);

}  // namespace halvex
