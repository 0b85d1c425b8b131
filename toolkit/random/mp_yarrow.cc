/*
 * Forwards each setting and request to the global generator, looked up afresh on every call, so an
 * instance holds no generator state beyond its two callbacks. Construction registers it as a
 * listener, and reseed events come back through GlobalReseeding and GlobalReseeded.
 */
#include "toolkit/random/mp_yarrow.h"

#include "toolkit/util/exception.h"

namespace halvex {

TGlobalYarrow& TMPYarrow::Global() {
  TGlobalYarrow* yarrow = GlobalYarrow();
  if (yarrow == nullptr) throw Exception("Must call CreateGlobalYarrow.");
  return *yarrow;
}

// Registers only with the generator that exists now; one created after a FreeGlobalYarrow does not
// know this instance, although the forwarding calls would reach it.
TMPYarrow::TMPYarrow() { Global().AddListener(this); }

// Uses the plain lookup because Global() throws, and the generator may already have been freed.
TMPYarrow::~TMPYarrow() {
  if (TGlobalYarrow* yarrow = GlobalYarrow()) yarrow->RemoveListener(this);
}

std::uint32_t TMPYarrow::FastReseedTime() const { return Global().Entropy().FastReseedTime(); }
void TMPYarrow::SetFastReseedTime(std::uint32_t ms) { Global().Entropy().SetFastReseedTime(ms); }
std::uint32_t TMPYarrow::GateThreshold() const { return Global().Generator().GateThreshold(); }
void TMPYarrow::SetGateThreshold(std::uint32_t blocks) {
  Global().Generator().SetGateThreshold(blocks);
}
std::string TMPYarrow::SeedFilePath() const { return Global().SeedFilePath(); }
void TMPYarrow::SetSeedFilePath(const std::string& path) { Global().SetSeedFilePath(path); }
std::uint32_t TMPYarrow::SlowReseedTime() const { return Global().Entropy().SlowReseedTime(); }
void TMPYarrow::SetSlowReseedTime(std::uint32_t ms) { Global().Entropy().SetSlowReseedTime(ms); }
std::uint32_t TMPYarrow::SourceCount() const { return Global().Entropy().SourceCount(); }
void TMPYarrow::SetSourceCount(std::uint32_t count) { Global().Entropy().SetSourceCount(count); }

void TMPYarrow::Accumulate(const void* buffer, std::size_t count, std::uint32_t SrcID,
                           std::uint32_t EntrEst) {
  Global().Entropy().Accumulate(buffer, count, SrcID, EntrEst);
}

void TMPYarrow::ForceReseed(const void* buffer, std::size_t count, std::uint32_t reseedTime) {
  Global().Entropy().ForceReseed(buffer, count, reseedTime);
}

void TMPYarrow::GetRandom(void* buffer, std::size_t count) {
  Global().Generator().GetRandom(buffer, count);
}

void TMPYarrow::GlobalReseeding(bool Slow) {
  // An unset callback is skipped, since calling an empty std::function throws.
  if (OnReseeding) OnReseeding(*this, Slow);
}

void TMPYarrow::GlobalReseeded(bool Slow) {
  if (OnReseeded) OnReseeded(*this, Slow);
}

}  // namespace halvex
