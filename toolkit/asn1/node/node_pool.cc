#include "toolkit/asn1/node/internal/node_pool.h"

#include "toolkit/asn1/node/node_services.h"

#include <algorithm>
#include <atomic>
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
  auto block = std::make_unique<Block>();
  block->slots = std::make_unique<Slot[]>(count);
  block->count = count;
  std::memset(static_cast<void*>(block->slots.get()), 0, count * sizeof(Slot));
  for (std::size_t i = 0; i < count; ++i) block->slots[i].block = block.get();
  // Nodes go onto the free list so that the lowest address is taken first.
  std::size_t usable = keep_last ? count - 1 : count;
  free_.reserve(free_.size() + count);
  for (std::size_t i = usable; i-- > 0;) {
    free_.push_back(reinterpret_cast<TASN1Struct*>(block->slots[i].bytes));
  }
  if (keep_last) free_.push_back(reinterpret_cast<TASN1Struct*>(block->slots[count - 1].bytes));
  auto at = std::upper_bound(blocks_.begin(), blocks_.end(), block->begin(),
                             [](const Slot* p, const std::unique_ptr<Block>& b) {
                               return std::less<const Slot*>()(p, b->begin());
                             });
  blocks_.insert(at, std::move(block));
}

NodePool::Block* NodePool::BlockOf(const Slot* slot) {
  auto at = std::upper_bound(blocks_.begin(), blocks_.end(), slot,
                             [](const Slot* p, const std::unique_ptr<Block>& b) {
                               return std::less<const Slot*>()(p, b->begin());
                             });
  if (at == blocks_.begin()) return nullptr;
  Block* block = (at - 1)->get();
  if (!std::less<const Slot*>()(slot, block->end())) return nullptr;
  auto offset = reinterpret_cast<const unsigned char*>(slot) -
                reinterpret_cast<const unsigned char*>(block->begin());
  if (offset % static_cast<std::ptrdiff_t>(sizeof(Slot)) != 0) return nullptr;
  return block;
}

TASN1Struct* NodePool::Create() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (free_.empty()) AddBlock(kNodeBlockSize, true);
  TASN1Struct* memory = free_.back();
  free_.pop_back();
  TASN1Struct* node = ::new (static_cast<void*>(memory)) TASN1Struct();
  SlotOf(node)->live = 1;
  ++SlotOf(node)->block->live;
  ++live_;
  ++created_;
  return node;
}

bool NodePool::IsLive(const TASN1Struct* node) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return node != nullptr && BlockOf(SlotOf(node)) != nullptr && SlotOf(node)->live != 0;
}

void NodePool::Destroy(TASN1Struct* node) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (node->FDestroying) return;
  node->FDestroying = true;
  if (!IsLive(node)) return;
  if (TModuleCompilerService* compiler = ModuleCompilerService()) compiler->BeforeDestroy(*node);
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
    if (c == nullptr || !IsLive(c)) continue;
    if (c->FOwner == node) c->FOwner = nullptr;
    c->Release();
  }
  GiveBack(node);
}

void NodePool::GiveBack(TASN1Struct* node) {
  Slot* slot = SlotOf(node);
  // Destroy has checked that node is pool memory.
  if (slot->live == 0) AssertionFailed(kUnit, "Already dealloced");
  Block* block = slot->block;
  node->~TASN1Struct();
  std::memset(static_cast<void*>(slot->bytes), 0, sizeof slot->bytes);
  slot->live = 0;
  --block->live;
  --live_;
  free_.push_back(node);
  if (free_.size() % 128 == 0 && free_.size() > kNodeBlockSize) MaybeReturnBlock();
}

// Gives back the first block none of whose nodes is live.
void NodePool::MaybeReturnBlock() {
  for (std::size_t b = 0; b < blocks_.size(); ++b) {
    const Block& block = *blocks_[b];
    if (block.live != 0) continue;
    const Slot* first = block.begin();
    const Slot* last = block.end();
    std::erase_if(free_, [&](TASN1Struct* n) {
      const Slot* s = SlotOf(n);
      return !std::less<const Slot*>()(s, first) && std::less<const Slot*>()(s, last);
    });
    blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(b));
    return;
  }
}

void NodePool::Reserve(std::size_t n) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (n <= kNodeBlockSize || n <= free_.size()) return;
  AddBlock(n - free_.size(), false);
}

NodePoolStats NodePool::Stats() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return {live_, free_.size(), blocks_.size(), sizeof(TASN1Struct)};
}

void NodePool::Shutdown() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  for (auto& block : blocks_) {
    for (std::size_t i = 0; i < block->count; ++i) {
      Slot& slot = block->slots[i];
      if (slot.live == 0) continue;
      auto* node = reinterpret_cast<TASN1Struct*>(slot.bytes);
      node->FOwner = nullptr;
      node->FItems.clear();
      node->FChoices.clear();
      node->FTemplate = nullptr;
      node->FEncapsulated = nullptr;
      node->~TASN1Struct();
      std::memset(static_cast<void*>(&slot), 0, sizeof(Slot));
    }
  }
  live_ = 0;
  free_.clear();
  blocks_.clear();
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
  if (g_state == EngineState::Running) return;
  g_pool = std::make_unique<NodePool>();
  g_state = EngineState::Running;
  InitOIDRegistry();
}

void DoneASN1() {
  if (g_state != EngineState::Running) return;
  if (TModuleCompilerService* compiler = ModuleCompilerService()) compiler->BeforeShutdown();
  g_pool->Shutdown();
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
  if (NodePool* pool = NodePool::Current()) pool->Unlock();
}

}  // namespace halvex
