// The node pool behind TASN1Struct's creation and destruction. Internal to
// the ASN.1 engine; the public face is asn1_pool.h.
//
// Node memory comes in blocks; a block is one or more chunks of up to 1024
// node slots. Chunks lie in the regions of large aligned slabs whose first
// page describes them, so the chunk (and block) of a node is found from
// its address alone and the slots pack without gaps. Each chunk keeps its
// own free slots, so a block whose nodes are all free is taken out in one
// step, without searching a free list. A node handed out carries its live
// mark in its own flags.
//
// The pool lock is re-entrant per thread: the thread's nesting count is
// thread-local, so entries nested inside an outer one (every node a
// decode creates) cost no atomic operation.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "toolkit/asn1/node/asn1_node.h"
#include "toolkit/asn1/node/asn1_pool.h"
#include "toolkit/asn1/node/internal/node_parts.h"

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
  static NodePool* Current() noexcept { return current_.load(std::memory_order_acquire); }

  // A fresh node (RefCount 0, empty type information).
  TASN1Struct* Create();
  // Tears node down and every child whose last reference it held.
  void Destroy(TASN1Struct* node);
  static bool IsLive(const TASN1Struct* node) noexcept;
  void Reserve(std::size_t n);
  NodePoolStats Stats();
  void Shutdown();

  TNodeExtra* CreateExtra();
  void FreeExtra(TNodeExtra* extra) noexcept;
  // Item lists of up to TItemList::kPooledCapacity slots.
  TItemList* CreateItemList(std::uint32_t capacity);
  void FreeItemList(TItemList* list) noexcept;

  // Nodes created so far (for NodeCount).
  std::size_t CreatedCount() const noexcept { return created_; }

  // The process-wide lock behind PoolLock; nested entries of the thread
  // that holds it only count.
  static void Lock() {
    if (lock_depth_++ == 0) LockFirst();
  }
  static void Unlock() noexcept {
    if (--lock_depth_ == 0) UnlockLast();
  }

 private:
  struct Block;
  struct Chunk;
  struct Slab;
  struct Dying {
    TASN1Struct* node;
    TRetained* holder;  // the encoding node's span may point into
  };
  static Chunk* ChunkOf(const TASN1Struct* node) noexcept;
  // A chunk region of a slab with room, or of a new slab; its slots are
  // set by the caller. ReleaseRegion gives it back (and the slab, once it
  // holds no chunk).
  Chunk* TakeRegion();
  void ReleaseRegion(Chunk* chunk) noexcept;
  void AddBlock(std::size_t count);
  void FreeBlock(Block* block) noexcept;
  void LinkPartial(Chunk* chunk) noexcept;
  void UnlinkPartial(Chunk* chunk) noexcept;
  // Returns a torn-down node's slot to its chunk.
  void GiveBack(TASN1Struct* node);
  // Releases what node holds, pushing children whose last reference it
  // held onto the work list.
  void TearDown(TASN1Struct* node, TRetained* inherited, std::vector<Dying>& work,
                std::vector<TRetained*>& retained_drops);
  void ReleaseFromTeardown(TASN1Struct* child, TRetained* holder, std::vector<Dying>& work);

  // Teardown work lists, kept so that a teardown allocates nothing.
  std::vector<Dying> work_;
  std::vector<TRetained*> retained_drops_;
  std::vector<TASN1Struct*> released_;
  bool tearing_down_ = false;

  std::vector<std::unique_ptr<Block>> blocks_;
  std::vector<Slab*> slabs_;
  Chunk* partial_ = nullptr;  // chunks with free slots
  std::size_t live_ = 0;
  std::size_t free_ = 0;
  std::size_t created_ = 0;

  std::vector<std::unique_ptr<TNodeExtra[]>> extra_chunks_;
  std::vector<TNodeExtra*> free_extras_;
  // Free item lists by capacity class (1, 2, 4, ... 64 slots), linked
  // through their first slot.
  TItemList* free_lists_[7] = {};

  static void LockFirst();
  static void UnlockLast() noexcept;

  // The running pool (nullptr before InitASN1 and after DoneASN1).
  static inline std::atomic<NodePool*> current_{nullptr};
  static inline thread_local int lock_depth_ = 0;
  friend void InitASN1();
  friend void DoneASN1();
};

// PoolLock for the engine's own units, inline.
struct PoolEntry {
  PoolEntry() {
    if (NodePool::Current() == nullptr) NodePool::Running();  // raises
    NodePool::Lock();
  }
  ~PoolEntry() { NodePool::Unlock(); }
  PoolEntry(const PoolEntry&) = delete;
  PoolEntry& operator=(const PoolEntry&) = delete;
};

// The retained encoding node's span points into: its own, or the nearest
// owner's that holds one (nullptr when none does).
TRetained* RetainedOf(const TASN1Struct* node) noexcept;

}  // namespace halvex
