// The node pool behind TASN1Struct's creation and destruction. Internal to
// the ASN.1 engine; the public face is asn1_pool.h.
//
// Each slot carries a live mark next to its node, and blocks are indexed
// by address, so "is this pointer a live node?" (the check that keeps a
// stale link from freeing memory twice) costs a binary search over the
// blocks, not a search of every live node. Each block counts its live
// nodes, so a block is given back only when all of them are free.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "toolkit/asn1/node/asn1_node.h"
#include "toolkit/asn1/node/asn1_pool.h"

namespace halvex {

class NodePool {
 public:
  NodePool() = default;
  NodePool(const NodePool&) = delete;
  NodePool& operator=(const NodePool&) = delete;
  ~NodePool();

  // The running pool; fails the initialisation assertion before InitASN1
  // and raises EAbort after DoneASN1.
  static NodePool& Running();
  static NodePool* Current() noexcept;

  TASN1Struct* Create();
  // Tears a node down: releases its children, then returns its memory.
  void Destroy(TASN1Struct* node);
  bool IsLive(const TASN1Struct* node);
  void Reserve(std::size_t n);
  NodePoolStats Stats();
  void Shutdown();

  // The pool lock: re-entrant for the thread that holds it.
  void Lock() { lock_.lock(); }
  void Unlock() { lock_.unlock(); }
  // Nodes created so far (for NodeCount).
  std::size_t CreatedCount() const noexcept { return created_; }

 private:
  struct Block;
  struct Slot {
    alignas(TASN1Struct) unsigned char bytes[sizeof(TASN1Struct)];
    std::uint32_t live;
    Block* block;  // the block this slot belongs to, set once
  };
  struct Block {
    std::unique_ptr<Slot[]> slots;
    std::size_t count = 0;
    std::size_t live = 0;
    const Slot* begin() const { return slots.get(); }
    const Slot* end() const { return slots.get() + count; }
  };

  static Slot* SlotOf(const TASN1Struct* node) {
    return reinterpret_cast<Slot*>(const_cast<TASN1Struct*>(node));
  }
  void AddBlock(std::size_t count, bool keep_last);
  // The block holding slot, or nullptr when it is not pool memory.
  Block* BlockOf(const Slot* slot);
  void GiveBack(TASN1Struct* node);
  void MaybeReturnBlock();

  std::recursive_mutex lock_;
  std::vector<TASN1Struct*> free_;
  std::vector<std::unique_ptr<Block>> blocks_;  // sorted by address
  std::size_t live_ = 0;
  std::size_t created_ = 0;
};

}  // namespace halvex
