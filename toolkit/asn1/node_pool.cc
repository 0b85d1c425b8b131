/*
 * Hands out nodes from blocks of slots, and starts and stops the engine that owns the pool. Create
 * takes a slot from the free list and lists the node as live; Destroy releases the children and
 * ends in GiveBack, which returns the slot and at times a whole block. They hold the lock of the
 * live list, which nested calls take again, so it has to be re-entrant. InitASN1 must come first:
 * before it Running asserts, and after DoneASN1 it throws EAbort.
 */
#include "toolkit/asn1/node_pool.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace halvex {

namespace {

enum class EngineState { NotStarted, Running, ShutDown };
EngineState g_state = EngineState::NotStarted;
std::unique_ptr<NodePool> g_pool;

constexpr const char* kUnit = "Asn1";

}  // namespace

NodePool::~NodePool() { Shutdown(); }

NodePool* NodePool::Current() noexcept {
  return g_state == EngineState::Running ? g_pool.get() : nullptr;
}

NodePool& NodePool::Running() {
  if (g_state == EngineState::ShutDown) throw EAbort("");
  HALVEX_ASSERT(kUnit, g_state == EngineState::Running,
                "ASN1 not initialized: Call HalvexInit.InitASN1 to correct.");
  return *g_pool;
}

void NodePool::AddBlock(std::size_t count, bool keep_last) {
  Block block{std::make_unique<Slot[]>(count), count};
  std::memset(static_cast<void*>(block.slots.get()), 0, count * sizeof(Slot));
  // Nodes go onto the free list so that the lowest address is taken first.
  std::size_t usable = keep_last ? count - 1 : count;
  free_.reserve(free_.size() + count);
  for (std::size_t i = usable; i-- > 0;) {
    free_.push_back(reinterpret_cast<TASN1Struct*>(&block.slots[i]));
  }
  // Create takes from the back, so the last slot goes out first: a block of 4 is pushed as 2, 1,
  // 0, 3 and handed out as 3, 0, 1, 2.
  if (keep_last) free_.push_back(reinterpret_cast<TASN1Struct*>(&block.slots[count - 1]));
  blocks_.push_back(std::move(block));
}

TASN1Struct* NodePool::Create() {
  TThreadHashList::Guard guard(live_);
  if (free_.empty()) AddBlock(kNodeBlockSize, true);
  void* memory = free_.back();
  free_.pop_back();
  // The slot is all zero bytes here, whether fresh from AddBlock or returned by GiveBack.
  TASN1Struct* node = ::new (memory) TASN1Struct();
  guard->Add(node);
  ++created_;
  return node;
}

bool NodePool::IsLive(const TASN1Struct* node) {
  TThreadHashList::Guard guard(live_);
  return guard->IndexOf(node) >= 0;
}

void NodePool::ReleaseChild(TASN1Struct* child) {
  TThreadHashList::Guard guard(live_);
  if (child != nullptr && guard->IndexOf(child) >= 0) child->Release();
}

void NodePool::Destroy(TASN1Struct* node) {
  TThreadHashList::Guard guard(live_);
  // A nested call for the same node, say through a cycle of links, ends here.
  if (node->FDestroying) return;
  node->FDestroying = true;
  if (guard->IndexOf(node) < 0) return;
  auto& hooks = CompilerHooks();
  // The hook sees the node while it is still live and has its children.
  if (hooks.before_destroy) hooks.before_destroy(*node);
  // Children first: items, alternatives, template, encapsulated value. A
  // child is released only while it is live, so a stale link cannot free
  // memory twice.
  std::vector<TASN1Struct*> children;
  children.swap(node->FItems);
  for (TASN1Struct* c : node->FChoices) children.push_back(c);
  node->FChoices.clear();
  if (node->FTemplate != nullptr && node->FTemplateCounted) children.push_back(node->FTemplate);
  node->FTemplate = nullptr;
  if (node->FEncapsulated != nullptr) children.push_back(node->FEncapsulated);
  node->FEncapsulated = nullptr;
  for (TASN1Struct* c : children) {
    if (c == nullptr) continue;
    // Clears only a link back to this node; a child owned elsewhere keeps its owner.
    if (c->FOwner == node) c->FOwner = nullptr;
    ReleaseChild(c);
  }
  GiveBack(node);
}

void NodePool::GiveBack(TASN1Struct* node) {
  TThreadHashList::Guard guard(live_);
  // Taken off the live list before the destructor runs, so IsLive and ReleaseChild no longer
  // accept the node.
  if (guard->Remove(node) < 0) AssertionFailed(kUnit, "Already dealloced");
  node->~TASN1Struct();
  std::memset(static_cast<void*>(node), 0, sizeof(TASN1Struct));
  free_.push_back(node);
  // Tried only when the free count reaches a multiple of 128, because MaybeReturnBlock sorts the
  // whole list.
  if (free_.size() % 128 == 0 && free_.size() > kNodeBlockSize) MaybeReturnBlock();
}

// Gives back the first block all of whose nodes are on the free list.
void NodePool::MaybeReturnBlock() {
  // The binary searches need address order, and std::less orders pointers into different blocks,
  // which plain < does not promise.
  std::sort(free_.begin(), free_.end(), std::less<TASN1Struct*>());
  for (std::size_t b = 0; b < blocks_.size(); ++b) {
    auto* first = reinterpret_cast<TASN1Struct*>(&blocks_[b].slots[0]);
    auto* last = reinterpret_cast<TASN1Struct*>(&blocks_[b].slots[blocks_[b].count - 1]);
    auto lo = std::lower_bound(free_.begin(), free_.end(), first, std::less<TASN1Struct*>());
    auto hi = std::upper_bound(lo, free_.end(), last, std::less<TASN1Struct*>());
    // Counts the free nodes between first and last: a block of 4 with 3 of them free is passed
    // over.
    if (static_cast<std::size_t>(hi - lo) != blocks_[b].count) continue;
    // The pointers must leave free_ before the block's memory goes, or Create could hand them out.
    free_.erase(lo, hi);
    blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(b));
    return;
  }
}

void NodePool::Reserve(std::size_t n) {
  TThreadHashList::Guard guard(live_);
  // Small requests are left to Create, which adds a standard block itself. Above that only the
  // shortfall is added: n = 10000 with 300 free gives a block of 9700, if kNodeBlockSize is below
  // n.
  if (n <= kNodeBlockSize || n <= free_.size()) return;
  AddBlock(n - free_.size(), false);
}

NodePoolStats NodePool::Stats() {
  TThreadHashList::Guard guard(live_);
  return {static_cast<std::size_t>(guard->Count()), free_.size(), blocks_.size(),
          sizeof(TASN1Struct)};
}

void NodePool::Shutdown() {
  TThreadHashList::Guard guard(live_);
  std::vector<TASN1Struct*> live;
  for (int i = 0, n = guard->Count(); i < n; ++i) {
    live.push_back(static_cast<TASN1Struct*>(guard->Item(i)));
  }
  // Cleared before any destructor runs, so a ReleaseChild reached from one finds nothing live.
  // Links are then cut without regard to reference counts, as every node goes anyway.
  guard->Clear();
  for (TASN1Struct* node : live) {
    node->FOwner = nullptr;
    node->FItems.clear();
    node->FChoices.clear();
    node->FTemplate = nullptr;
    node->FEncapsulated = nullptr;
    node->~TASN1Struct();
    std::memset(static_cast<void*>(node), 0, sizeof(TASN1Struct));
  }
  free_.clear();
  blocks_.clear();
}

// ---- public face -----------------------------------------------------------

ASN1CompilerHooks& CompilerHooks() {
  // Built on first use, so hooks can be set before InitASN1. Either may be empty, and callers test
  // for that.
  static ASN1CompilerHooks hooks;
  return hooks;
}

void InitOIDRegistry();
void DoneOIDRegistry();

void InitASN1() {
  // Only a running engine is left alone; after DoneASN1 a new call builds a fresh pool.
  if (g_state == EngineState::Running) return;
  g_pool = std::make_unique<NodePool>();
  g_state = EngineState::Running;
  InitOIDRegistry();
}

void DoneASN1() {
  if (g_state != EngineState::Running) return;
  auto& hooks = CompilerHooks();
  // Runs while the state is still Running, so nodes can be released through the pool in the normal
  // way.
  if (hooks.before_shutdown) hooks.before_shutdown();
  g_pool->Shutdown();
  // Set before the reset, so that Current gives nullptr while the pool is destroyed.
  g_state = EngineState::ShutDown;
  g_pool.reset();
  DoneOIDRegistry();
}

bool ASN1Initialized() noexcept { return g_state == EngineState::Running; }

void ReserveNodes(std::size_t n) { NodePool::Running().Reserve(n); }

NodePoolStats PoolStats() {
  NodePool* pool = NodePool::Current();
  return pool ? pool->Stats() : NodePoolStats{0, 0, 0, sizeof(TASN1Struct)};
}

PoolLock::PoolLock() { NodePool::Running().Lock(); }
PoolLock::~PoolLock() {
  // Uses Current because Running can throw, and a throw from a destructor ends the program.
  if (NodePool* pool = NodePool::Current()) pool->Unlock();
}

}  // namespace halvex
