// The node pool behind TASN1Struct's creation and destruction. Internal to
// the ASN.1 engine; the public face is asn1_pool.h.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "toolkit/asn1/asn1_node.h"
#include "toolkit/asn1/asn1_pool.h"
#include "toolkit/util/hash_list.h"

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

  void Lock() { live_.Lock(); }
  void Unlock() { live_.Unlock(); }
  // Nodes created so far (for NodeCount).
  std::size_t CreatedCount() const noexcept { return created_; }

 private:
  struct Slot {
    alignas(TASN1Struct) unsigned char bytes[sizeof(TASN1Struct)];
  };
  struct Block {
    std::unique_ptr<Slot[]> slots;
    std::size_t count;
  };

  void AddBlock(std::size_t count, bool keep_last);
  void ReleaseChild(TASN1Struct* child);
  void GiveBack(TASN1Struct* node);
  void MaybeReturnBlock();

  TThreadHashList live_;
  std::vector<TASN1Struct*> free_;
  std::vector<Block> blocks_;
  std::size_t created_ = 0;
};

}  // namespace halvex
