// The process-wide pool that all ASN.1 nodes come from, and the engine's
// start-up and shutdown.
//
// Node memory comes in blocks of 1024 nodes (a reservation makes one
// larger block). Each block keeps its own free nodes, a node handed out is
// marked live in itself, and one re-entrant lock guards the pool. A block
// is given back only when all of its nodes are free and a block's worth of
// free nodes remains. After DoneASN1 creating a node raises EAbort; before
// InitASN1 it fails the assertion
// "ASN1 not initialized: Call HalvexInit.InitASN1 to correct.".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace halvex {

class TASN1Struct;
class Stream;

constexpr std::size_t kNodeBlockSize = 1024;

// Starts the engine: the node pool and the object identifier registry.
// Calling it again while running does nothing; after DoneASN1 it starts a
// fresh engine.
void InitASN1();
// Shuts the engine down: registry nodes are released, every live node is
// freed and every block given back.
void DoneASN1();
bool ASN1Initialized() noexcept;

// Makes room for n more nodes in one block (only when n exceeds the free
// count and 1024).
void ReserveNodes(std::size_t n);

// Figures for tests and benchmarks.
struct NodePoolStats {
  std::size_t live = 0;    // nodes handed out
  std::size_t free = 0;    // nodes on the free list
  std::size_t blocks = 0;  // blocks held
  std::size_t node_size = 0;
};
NodePoolStats PoolStats();

// Holds the pool lock for a scope (re-entrant per thread). Creation,
// freeing, reservation, Assign, CopyTypeInfo and decoding enter it.
class PoolLock {
 public:
  PoolLock();
  PoolLock(const PoolLock&) = delete;
  PoolLock& operator=(const PoolLock&) = delete;
  ~PoolLock();
};

}  // namespace halvex
