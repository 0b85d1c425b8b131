/*
 * Collects entropy samples into a fast and a slow SHA-1 pool and turns them into reseeds of the
 * owner. Samples alternate between the pools, and counts and per-source estimates decide when a
 * reseed starts. A reseed takes its block from the fast pool, is listed in FRunning while it
 * works, and ends in ReseedDone, which hands the block to the owner. TEntropy runs it on a thread,
 * TBlockingEntropy within the call.
 */
#include "toolkit/random/yarrow_entropy.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "toolkit/util/exception.h"
#include "toolkit/util/wipe.h"

namespace halvex {

namespace {

constexpr std::uint32_t kFastEventLimit = 100;
constexpr std::uint32_t kSlowEventLimit = 160;
constexpr std::uint32_t kFastEstimateLimit = 100;
constexpr std::uint32_t kSlowEstimateLimit = 160;
constexpr std::size_t kOsBytesPerSlowReseed = 32;

void ZeroEstimates(std::vector<std::uint32_t>& estimates) noexcept {
  WipeMemory(estimates.data(),
             static_cast<std::ptrdiff_t>(estimates.size() * sizeof(std::uint32_t)));
}

}  // namespace

TEntropy::TEntropy(TReseedTarget& owner, TYarrowSystem& system)
    : FOwner(owner), FSystem(system), FFastEstimates(1, 0), FSlowEstimates(1, 0) {}

TEntropy::~TEntropy() {
  // Must come first, because a reseed still finishing calls back into this object and its owner.
  StopReseeds();
  FFastPool.Wipe();
  FSlowPool.Wipe();
}

void TEntropy::AddCounter(TSHA1& pool) {
  const std::uint64_t counter = FSystem.PerformanceCounter();
  std::uint8_t bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(counter >> (8 * i));
  pool.Update(bytes, sizeof bytes);
  WipeMemory(bytes, sizeof bytes);
}

void TEntropy::Accumulate(const void* buffer, std::size_t count, std::uint32_t SrcID,
                          std::uint32_t EntrEst) {
  // Both checks come before any state changes, so a rejected sample touches neither the pools nor
  // the alternation.
  if (SrcID >= FSourceCount) {
    throw Exception("TEntropy.Accumulate: SrcID " + std::to_string(SrcID) + " is too large");
  }
  // The estimate may not exceed the bits supplied: one byte allows at most 8.
  const std::uint64_t bits = 8 * static_cast<std::uint64_t>(count);
  if (bits < EntrEst) {
    throw Exception("TEntropy.Accumulate: EntrEst " + std::to_string(EntrEst) +
                    " is larger than the bit size " + std::to_string(bits) + " of Buf");
  }
  const bool toFast = FToFast;
  FToFast = !FToFast;
  TSHA1& pool = toFast ? FFastPool : FSlowPool;
  if (count > 0) pool.Update(buffer, static_cast<std::int64_t>(count));
  AddCounter(pool);
  if (toFast) {
    ++FFastEvents;
    FFastEstimates[SrcID] += EntrEst;
    // Checked only after a fast-pool sample, so slow-pool totals take effect at the next one.
    ReseedCheck();
  } else {
    ++FSlowEvents;
    FSlowEstimates[SrcID] += EntrEst;
  }
}

void TEntropy::ReseedCheck() {
  bool fast = FFastEvents > kFastEventLimit;
  // slowAny starts out true when the event count is high enough. Otherwise the first source over
  // the slow limit merely sets it, and it takes a second such source to make slow true.
  bool slowAny = FSlowEvents > kSlowEventLimit;
  bool slow = false;
  if (!fast) {
    for (std::uint32_t i = 0; i < FSourceCount; ++i) {
      fast = FFastEstimates[i] > kFastEstimateLimit;
      slow = slowAny && FSlowEstimates[i] > kSlowEstimateLimit;
      slowAny = slowAny || FSlowEstimates[i] > kSlowEstimateLimit;
      if (fast || slow) break;
    }
  }
  if (slow) {
    SlowReseed(FSlowReseedTime);
  } else if (fast) {
    StartReseed(FFastReseedTime, false);
    ZeroEstimates(FFastEstimates);
    FFastEvents = 0;
  }
}

// The caller's bytes enter the slow pool and a slow reseed follows at once, whatever the estimates
// say; a count of 0 adds nothing.
void TEntropy::ForceReseed(const void* buffer, std::size_t count, std::uint32_t reseedTime) {
  if (count > 0) FSlowPool.Update(buffer, static_cast<std::int64_t>(count));
  SlowReseed(reseedTime);
}

void TEntropy::SlowReseed(std::uint32_t reseedTime) {
  // Fresh bytes of the operating system's own source, so that no slow
  // reseed (the start-up one included) rests on timer values alone.
  std::uint8_t os[kOsBytesPerSlowReseed];
  FSystem.OsRandom(os, sizeof os);
  FSlowPool.Update(os, sizeof os);
  WipeMemory(os, sizeof os);
  std::uint8_t digest[20];
  FSlowPool.Finish(digest);
  // The slow pool's digest is folded into the fast pool, from which FillBlock draws, so the block
  // depends on both pools.
  FFastPool.Update(digest, sizeof digest);
  WipeMemory(digest, sizeof digest);
  StartReseed(reseedTime, true);
  // Cleared only after the start, so if StartReseed throws, the counts and estimates are kept.
  ZeroEstimates(FFastEstimates);
  ZeroEstimates(FSlowEstimates);
  FFastEvents = 0;
  FSlowEvents = 0;
}

void TEntropy::StartReseed(std::uint32_t reseedTime, bool slow) {
  // Runs on the thread that asked for the reseed, before the block is taken from the fast pool.
  if (OnReseeding) OnReseeding(*this, slow);
  Launch(reseedTime, slow);
}

void TEntropy::FillBlock(TReseedBlock& block) {
  FFastPool.Finish(block.Bytes);
  // The 20-byte digest is repeated in bytes 20 to 39 and four zero bytes follow, 44 in all.
  std::memcpy(block.Bytes + 20, block.Bytes, 20);
  std::memset(block.Bytes + 40, 0, 4);
}

TReseed::Completion TEntropy::DoneCallback() {
  return [this](TReseed& reseed) { ReseedDone(reseed); };
}

void TEntropy::AddRunning(std::shared_ptr<TReseed> reseed) {
  std::lock_guard<std::mutex> lock(FRunningLock);
  FRunning.push_back(std::move(reseed));
}

void TEntropy::RemoveRunning(const TReseed& reseed) {
  std::lock_guard<std::mutex> lock(FRunningLock);
  std::erase_if(FRunning, [&](const std::shared_ptr<TReseed>& r) { return r.get() == &reseed; });
}

std::size_t TEntropy::RunningReseeds() {
  std::lock_guard<std::mutex> lock(FRunningLock);
  return FRunning.size();
}

void TEntropy::Launch(std::uint32_t reseedTime, bool slow) {
  auto reseed = std::make_shared<TReseedThread>(reseedTime, slow, DoneCallback());
  FillBlock(reseed->Block());
  // Listed before it starts, so that a quick completion finds its entry to remove; a failed start
  // takes it out again.
  AddRunning(reseed);
  try {
    reseed->Start(FSystem);
  } catch (...) {
    RemoveRunning(*reseed);
    throw;
  }
}

void TBlockingEntropy::Launch(std::uint32_t reseedTime, bool slow) {
  auto reseed = std::make_shared<TReseed>(reseedTime, slow, DoneCallback());
  FillBlock(reseed->Block());
  AddRunning(reseed);
  reseed->RunRounds(System(), true);
  reseed->Complete();
  RemoveRunning(*reseed);
}

void TEntropy::ReseedDone(TReseed& reseed) {
  {
    std::lock_guard<std::mutex> lock(FRunningLock);
    // Holding the lock applies completed reseeds one at a time. It is not recursive, so
    // ApplyReseed must not call RunningReseeds or start another reseed.
    FOwner.ApplyReseed(reseed.Block());
    reseed.Block().Wipe();
  }
  if (OnReseeded) OnReseeded(*this, reseed.Slow());
  // Listed until here, so StopReseeds (through TReseed::Stop) waits for a
  // completion that is still running before the pools and owner go.
  RemoveRunning(reseed);
}

void TEntropy::StopReseeds() {
  std::vector<std::shared_ptr<TReseed>> running;
  {
    std::lock_guard<std::mutex> lock(FRunningLock);
    // The list is taken out under the lock but stopped outside it, because a completion being
    // waited for needs the same lock in ReseedDone.
    running.swap(FRunning);
  }
  for (auto it = running.rbegin(); it != running.rend(); ++it) (*it)->Stop();
}

void TEntropy::SetSourceCount(std::uint32_t count) {
  // Lowering the count drops the estimates of the removed sources, and sources added later start
  // at 0.
  FFastEstimates.resize(count, 0);
  FSlowEstimates.resize(count, 0);
  FSourceCount = count;
}

}  // namespace halvex
