#include "toolkit/asn1/node/internal/node_pool.h"

#include <atomic>
#include <cstring>
#include <new>

#include "toolkit/asn1/node/internal/node_access.h"
#include "toolkit/asn1/node/internal/type_info.h"
#include "toolkit/asn1/node/node_services.h"
#include "toolkit/util/wipe.h"

namespace halvex {

namespace {

enum class EngineState { NotStarted, Running, ShutDown };
std::atomic<EngineState> g_state{EngineState::NotStarted};
std::unique_ptr<NodePool> g_pool;

constexpr const char* kUnit = "Asn1";

std::mutex g_lock;

constexpr std::size_t kExtraChunk = 256;

// The pool's own entries: the engine may be shutting down, so they do not
// check that it runs, as PoolLock does.
struct Entry {
  Entry() { NodePool::Lock(); }
  ~Entry() { NodePool::Unlock(); }
  Entry(const Entry&) = delete;
  Entry& operator=(const Entry&) = delete;
};

}  // namespace

// Node memory comes in slabs of kSlabBytes, aligned to their size. A
// slab's first page holds the descriptors of its chunk regions; region i,
// room for kNodeBlockSize slots, follows at kSlabHeader + i * kRegionBytes.
// A node finds its slab by masking its address and its chunk by its offset
// there, and no page holds anything but nodes, so a block of nodes takes
// its own size in memory (pages of a region a smaller chunk leaves unused
// are never touched).
constexpr std::size_t kSlabBytes = std::size_t(1) << 20;
constexpr std::size_t kSlabHeader = 4096;
constexpr std::size_t kRegionBytes = kNodeBlockSize * sizeof(TASN1Struct);
constexpr std::size_t kRegionsPerSlab = (kSlabBytes - kSlabHeader) / kRegionBytes;

// A chunk of up to kNodeBlockSize slots in one region. A free slot holds
// the next free slot in its first word; everything else in it is zero.
struct NodePool::Chunk {
  Block* block;
  TASN1Struct* free_head;
  std::uint32_t free_count;
  std::uint32_t slots;  // 0: the region is unused
  Chunk* prev_partial;
  Chunk* next_partial;
  unsigned char* base;
  bool in_partial;

  TASN1Struct* Slot(std::size_t i) noexcept {
    return reinterpret_cast<TASN1Struct*>(base + i * sizeof(TASN1Struct));
  }
};

struct NodePool::Slab {
  Chunk chunks[kRegionsPerSlab];
  std::size_t used;  // regions in use
};

static_assert(kRegionsPerSlab >= 1, "a slab holds a block");

struct NodePool::Block {
  std::vector<Chunk*> chunks;
  std::size_t count = 0;
  std::size_t live = 0;
};

namespace {

TASN1Struct*& FreeLink(TASN1Struct* slot) noexcept {
  return *reinterpret_cast<TASN1Struct**>(slot);
}

}  // namespace

NodePool::~NodePool() { Shutdown(); }

NodePool& NodePool::Running() {
  EngineState state = g_state.load(std::memory_order_acquire);
  if (state == EngineState::ShutDown) throw EAbort("");
  HALVEX_ASSERT(kUnit, state == EngineState::Running,
                "ASN1 not initialized: Call HalvexInit.InitASN1 to correct.");
  return *g_pool;
}

void NodePool::LockFirst() { g_lock.lock(); }

void NodePool::UnlockLast() noexcept { g_lock.unlock(); }

NodePool::Chunk* NodePool::ChunkOf(const TASN1Struct* node) noexcept {
  auto address = reinterpret_cast<std::uintptr_t>(node);
  std::uintptr_t slab = address & ~static_cast<std::uintptr_t>(kSlabBytes - 1);
  std::size_t region = (address - slab - kSlabHeader) / kRegionBytes;
  return &reinterpret_cast<Slab*>(slab)->chunks[region];
}

NodePool::Chunk* NodePool::TakeRegion() {
  static_assert(sizeof(Slab) <= kSlabHeader, "a slab's descriptors fit its first page");
  // The newest slab is the likeliest to have room.
  for (auto it = slabs_.rbegin(); it != slabs_.rend(); ++it) {
    Slab* slab = *it;
    if (slab->used == kRegionsPerSlab) continue;
    for (Chunk& chunk : slab->chunks) {
      if (chunk.slots != 0) continue;
      ++slab->used;
      return &chunk;
    }
  }
  void* memory = ::operator new(kSlabBytes, std::align_val_t(kSlabBytes));
  auto* slab = ::new (memory) Slab();
  auto* start = static_cast<unsigned char*>(memory) + kSlabHeader;
  for (std::size_t i = 0; i < kRegionsPerSlab; ++i) slab->chunks[i].base = start + i * kRegionBytes;
  try {
    slabs_.push_back(slab);
  } catch (...) {
    ::operator delete(memory, std::align_val_t(kSlabBytes));
    throw;
  }
  slab->used = 1;
  return &slab->chunks[0];
}

void NodePool::ReleaseRegion(Chunk* chunk) noexcept {
  auto address = reinterpret_cast<std::uintptr_t>(chunk);
  auto* slab = reinterpret_cast<Slab*>(address & ~static_cast<std::uintptr_t>(kSlabBytes - 1));
  unsigned char* base = chunk->base;
  *chunk = Chunk{};
  chunk->base = base;
  if (--slab->used != 0) return;
  for (auto it = slabs_.begin(); it != slabs_.end(); ++it) {
    if (*it == slab) {
      slabs_.erase(it);
      break;
    }
  }
  ::operator delete(static_cast<void*>(slab), std::align_val_t(kSlabBytes));
}

bool NodePool::IsLive(const TASN1Struct* node) noexcept {
  return node != nullptr && (node->FFlags & TASN1Struct::kLive) != 0;
}

void NodePool::LinkPartial(Chunk* chunk) noexcept {
  chunk->in_partial = true;
  chunk->prev_partial = nullptr;
  chunk->next_partial = partial_;
  if (partial_ != nullptr) partial_->prev_partial = chunk;
  partial_ = chunk;
}

void NodePool::UnlinkPartial(Chunk* chunk) noexcept {
  if (!chunk->in_partial) return;
  if (chunk->prev_partial != nullptr) {
    chunk->prev_partial->next_partial = chunk->next_partial;
  } else {
    partial_ = chunk->next_partial;
  }
  if (chunk->next_partial != nullptr) chunk->next_partial->prev_partial = chunk->prev_partial;
  chunk->in_partial = false;
  chunk->prev_partial = chunk->next_partial = nullptr;
}

void NodePool::AddBlock(std::size_t count) {
  auto block = std::make_unique<Block>();
  block->count = count;
  block->chunks.reserve((count + kNodeBlockSize - 1) / kNodeBlockSize);
  try {
    for (std::size_t done = 0; done < count; done += kNodeBlockSize) {
      Chunk* chunk = TakeRegion();
      block->chunks.push_back(chunk);  // reserved: cannot fail
      const std::size_t slots = std::min(kNodeBlockSize, count - done);
      std::memset(static_cast<void*>(chunk->base), 0, slots * sizeof(TASN1Struct));
      chunk->block = block.get();
      chunk->slots = static_cast<std::uint32_t>(slots);
      chunk->free_count = chunk->slots;
      // The lowest address is handed out first.
      chunk->free_head = nullptr;
      for (std::size_t i = slots; i-- > 0;) {
        TASN1Struct* slot = chunk->Slot(i);
        FreeLink(slot) = chunk->free_head;
        chunk->free_head = slot;
      }
    }
    blocks_.reserve(blocks_.size() + 1);
  } catch (...) {
    for (Chunk* chunk : block->chunks) ReleaseRegion(chunk);
    throw;
  }
  for (auto it = block->chunks.rbegin(); it != block->chunks.rend(); ++it) LinkPartial(*it);
  free_ += count;
  blocks_.push_back(std::move(block));
}

void NodePool::FreeBlock(Block* block) noexcept {
  for (Chunk* chunk : block->chunks) {
    UnlinkPartial(chunk);
    free_ -= chunk->free_count;
    ReleaseRegion(chunk);
  }
  for (auto it = blocks_.begin(); it != blocks_.end(); ++it) {
    if (it->get() == block) {
      blocks_.erase(it);
      break;
    }
  }
}

TASN1Struct* NodePool::Create() {
  Entry lock;
  if (partial_ == nullptr) AddBlock(kNodeBlockSize);
  Chunk* chunk = partial_;
  TASN1Struct* slot = chunk->free_head;
  chunk->free_head = FreeLink(slot);
  FreeLink(slot) = nullptr;
  if (--chunk->free_count == 0) UnlinkPartial(chunk);
  ++chunk->block->live;
  --free_;
  ++live_;
  ++created_;
  auto* node = ::new (static_cast<void*>(slot)) TASN1Struct();
  node->FFlags = TASN1Struct::kLive;
  return node;
}

void NodePool::GiveBack(TASN1Struct* node) {
  if ((node->FFlags & TASN1Struct::kLive) == 0) AssertionFailed(kUnit, "Already dealloced");
  Chunk* chunk = ChunkOf(node);
  node->~TASN1Struct();
  std::memset(static_cast<void*>(node), 0, sizeof(TASN1Struct));
  FreeLink(node) = chunk->free_head;
  chunk->free_head = node;
  if (chunk->free_count++ == 0) LinkPartial(chunk);
  ++free_;
  --live_;
  Block* block = chunk->block;
  // A block is given back once all of its nodes are free, keeping a
  // block's worth of free nodes for the next allocations.
  if (--block->live == 0 && free_ >= block->count + kNodeBlockSize) FreeBlock(block);
}

void NodePool::ReleaseFromTeardown(TASN1Struct* child, TRetained* holder,
                                   std::vector<Dying>& work) {
  if (!IsLive(child)) return;
  if (child->RefCount() > 1) {
    // The child outlives this tree: it keeps the encoding it points into.
    NodeAccess::PinRetained(child, holder);
    child->FRefCount.fetch_sub(1, std::memory_order_acq_rel);
    return;
  }
  HALVEX_ASSERT(kUnit, child->RefCount() == 1, "Internal error - wrong ref count");
  child->FRefCount.store(0, std::memory_order_relaxed);
  if ((child->FFlags & TASN1Struct::kDestroying) != 0) return;
  child->FFlags |= TASN1Struct::kDestroying;
  work.push_back({child, holder});
}

void NodePool::TearDown(TASN1Struct* node, TRetained* inherited, std::vector<Dying>& work,
                        std::vector<TRetained*>& retained_drops) {
  TNodeExtra* extra = node->Extra();
  TRetained* holder = extra != nullptr && extra->retained != nullptr ? extra->retained : inherited;
  auto release = [&](TASN1Struct* child) {
    if (child == nullptr || !IsLive(child)) return;
    if (child->FOwner == node) child->FOwner = nullptr;
    ReleaseFromTeardown(child, holder, work);
  };
  if (node->Constructed()) {
    if (TItemList* items = node->FItems) {
      node->FItems = nullptr;
      for (TASN1Struct* item : *items) release(item);
      TItemList::Free(items);
    }
  } else if ((node->FFlags & (TASN1Struct::kOwnsContents | TASN1Struct::kInline)) != 0) {
    node->DropContents();
  }
  if (extra != nullptr) {
    release(extra->encapsulated);
    for (auto& own : extra->own_alternatives) release(own.second);
    if (extra->retained != nullptr) retained_drops.push_back(extra->retained);
    node->FFlags = static_cast<std::uint16_t>(node->FFlags & ~TASN1Struct::kHasExtra);
    node->FExtra = nullptr;
    FreeExtra(extra);
  }
  const TTypeInfo* type = node->FType;
  if (type->Builtin()) return;
  // The type information's links (template, alternatives) may outlive the
  // node in copies that share it: they forget it as their owner. They are
  // released like children when the type information goes.
  for (TASN1Struct* alt : type->Choices) {
    if (alt != nullptr && alt->FOwner == node) alt->FOwner = nullptr;
  }
  if (type->Template != nullptr && type->TemplateCounted && type->Template->FOwner == node) {
    type->Template->FOwner = nullptr;
  }
  node->FType = &EmptyTypeInfo();
  std::size_t first = released_.size();
  type->Drop(&released_);
  for (std::size_t i = first; i < released_.size(); ++i) {
    ReleaseFromTeardown(released_[i], nullptr, work);
  }
  released_.resize(first);
}

void NodePool::Destroy(TASN1Struct* node) {
  Entry lock;
  if ((node->FFlags & TASN1Struct::kDestroying) != 0) return;
  node->FFlags |= TASN1Struct::kDestroying;
  if (!IsLive(node)) return;
  // Only a node freed while still counted can be a template the registry
  // lists: one released to zero is not counted by the registry any more.
  if (node->RefCount() > 0) {
    if (TModuleCompilerService* compiler = ModuleCompilerService()) compiler->BeforeDestroy(*node);
  }
  // The work lists are the pool's, kept between calls; a teardown started
  // while one runs (a registry copy made above) gets lists of its own.
  std::vector<Dying> own_work;
  std::vector<TRetained*> own_drops;
  const bool nested = tearing_down_;
  std::vector<Dying>& work = nested ? own_work : work_;
  std::vector<TRetained*>& retained_drops = nested ? own_drops : retained_drops_;
  tearing_down_ = true;
  std::size_t drops_from = retained_drops.size();
  work.push_back({node, RetainedOf(node)});
  while (!work.empty()) {
    Dying d = work.back();
    work.pop_back();
    TearDown(d.node, d.holder, work, retained_drops);
    GiveBack(d.node);
  }
  tearing_down_ = nested;
  // Encodings go last: survivors have taken their references by now.
  for (std::size_t i = drops_from; i < retained_drops.size(); ++i) retained_drops[i]->Drop();
  retained_drops.resize(drops_from);
}

void NodePool::Reserve(std::size_t n) {
  Entry lock;
  if (n <= kNodeBlockSize || n <= free_) return;
  AddBlock(n - free_);
}

NodePoolStats NodePool::Stats() {
  Entry lock;
  return {live_, free_, blocks_.size(), sizeof(TASN1Struct)};
}

TNodeExtra* NodePool::CreateExtra() {
  Entry lock;
  if (free_extras_.empty()) {
    auto chunk = std::make_unique<TNodeExtra[]>(kExtraChunk);
    free_extras_.reserve(free_extras_.size() + kExtraChunk);
    for (std::size_t i = kExtraChunk; i-- > 0;) free_extras_.push_back(&chunk[i]);
    extra_chunks_.push_back(std::move(chunk));
  }
  TNodeExtra* extra = free_extras_.back();
  free_extras_.pop_back();
  return extra;
}

void NodePool::FreeExtra(TNodeExtra* extra) noexcept {
  Entry lock;
  if (extra->header_stored) WipeMemory(extra->header, sizeof extra->header);
  *extra = TNodeExtra();
  free_extras_.push_back(extra);
}

namespace {

// The capacity class of a pooled item list: 0 for 1 slot, 1 for 2, ...
std::uint32_t ListClass(std::uint32_t capacity) noexcept {
  std::uint32_t c = 0;
  while ((1u << c) < capacity) ++c;
  return c;
}

}  // namespace

TItemList* NodePool::CreateItemList(std::uint32_t capacity) {
  Entry lock;
  std::uint32_t c = ListClass(capacity);
  TItemList* list = free_lists_[c];
  if (list != nullptr) {
    free_lists_[c] = reinterpret_cast<TItemList*>(list->slots[0]);
  } else {
    list = static_cast<TItemList*>(::operator new(TItemList::Bytes(1u << c)));
  }
  list->count = 0;
  list->capacity = 1u << c;
  return list;
}

void NodePool::FreeItemList(TItemList* list) noexcept {
  if ((list->capacity & (list->capacity - 1)) != 0) {
    ::operator delete(list);  // not one of the pool's sizes
    return;
  }
  Entry lock;
  std::uint32_t c = ListClass(list->capacity);
  list->slots[0] = reinterpret_cast<TASN1Struct*>(free_lists_[c]);
  free_lists_[c] = list;
}

void NodePool::Shutdown() {
  Entry lock;
  for (auto& block : blocks_) {
    for (Chunk* chunk : block->chunks) {
      for (std::size_t i = 0; i < chunk->slots; ++i) {
        TASN1Struct* node = chunk->Slot(i);
        if (!IsLive(node)) continue;
        // Links to other nodes are dropped, not followed: every node goes.
        if (node->Constructed()) {
          if (node->FItems != nullptr) TItemList::Free(node->FItems);
          node->FItems = nullptr;
        }
        if (TNodeExtra* extra = node->Extra()) {
          if (extra->retained != nullptr) extra->retained->Drop();
        }
        node->DropContents();
        node->~TASN1Struct();
      }
    }
  }
  blocks_.clear();
  for (Slab* slab : slabs_)
    ::operator delete(static_cast<void*>(slab), std::align_val_t(kSlabBytes));
  slabs_.clear();
  partial_ = nullptr;
  live_ = free_ = 0;
  free_extras_.clear();
  extra_chunks_.clear();
  for (TItemList*& head : free_lists_) {
    while (head != nullptr) {
      TItemList* next = reinterpret_cast<TItemList*>(head->slots[0]);
      ::operator delete(head);
      head = next;
    }
  }
}

TRetained* RetainedOf(const TASN1Struct* node) noexcept {
  for (int depth = 0; node != nullptr && depth < 1 << 16; node = node->Owner(), ++depth) {
    TNodeExtra* extra = NodeAccess::Extra(node);
    if (extra != nullptr && extra->retained != nullptr) return extra->retained;
  }
  return nullptr;
}

// ---- public face -----------------------------------------------------------

namespace {
std::atomic<TModuleCompilerService*> g_module_compiler{nullptr};
std::atomic<TValueConversionService*> g_value_conversions{nullptr};
}  // namespace

void RegisterModuleCompiler(TModuleCompilerService* service) noexcept {
  g_module_compiler.store(service, std::memory_order_release);
}
TModuleCompilerService* ModuleCompilerService() noexcept {
  return g_module_compiler.load(std::memory_order_acquire);
}

void RegisterValueConversions(TValueConversionService* service) noexcept {
  g_value_conversions.store(service, std::memory_order_release);
}
TValueConversionService* ValueConversionService() noexcept {
  return g_value_conversions.load(std::memory_order_acquire);
}

void InitOIDRegistry();
void DoneOIDRegistry();

void InitASN1() {
  if (g_state.load() == EngineState::Running) return;
  InitBuiltinTypeInfo();
  g_pool = std::make_unique<NodePool>();
  g_state.store(EngineState::Running, std::memory_order_release);
  NodePool::current_.store(g_pool.get(), std::memory_order_release);
  InitOIDRegistry();
}

void DoneASN1() {
  if (g_state.load() != EngineState::Running) return;
  if (TModuleCompilerService* compiler = ModuleCompilerService()) compiler->BeforeShutdown();
  {
    Entry lock;
    NodePool::current_.store(nullptr, std::memory_order_release);
    g_pool->Shutdown();
    TTypeInfo::FreeAllAtShutdown();
    g_state.store(EngineState::ShutDown, std::memory_order_release);
  }
  g_pool.reset();
  DoneOIDRegistry();
}

bool ASN1Initialized() noexcept { return g_state.load() == EngineState::Running; }

void ReserveNodes(std::size_t n) { NodePool::Running().Reserve(n); }

NodePoolStats PoolStats() {
  NodePool* pool = NodePool::Current();
  return pool ? pool->Stats() : NodePoolStats{0, 0, 0, sizeof(TASN1Struct)};
}

PoolLock::PoolLock() {
  NodePool::Running();
  NodePool::Lock();
}
PoolLock::~PoolLock() { NodePool::Unlock(); }

}  // namespace halvex
