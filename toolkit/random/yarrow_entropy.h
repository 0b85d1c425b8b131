// TEntropy: the two entropy pools of the Yarrow generator and the control
// of its reseeds.
//
// Inputs go alternately to the slow and the fast pool (the first to the
// slow one), each followed by the 8-byte performance counter; both pools
// are running SHA-1 digests that are never reset. Each source has an
// entropy estimate per pool. The fast pool reseeds when more than 100
// inputs or one source's estimate above 100 bits have gathered; the slow
// pool when two sources estimate above 160 bits, or more than 160 inputs
// have gathered and one source estimates above 160. Every slow reseed also
// takes 32 bytes from the operating system's random source.
//
// The pools have no lock: callers serialise Accumulate, ForceReseed and
// the setters. Reseeds in progress are kept in a locked list; their
// completion (ReseedDone) keys the owner's generator and may run on
// another thread. TBlockingEntropy runs each reseed to completion in the
// caller. Destruction stops the reseeds in progress (StopReseeds).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "toolkit/random/yarrow_reseed.h"
#include "toolkit/random/yarrow_system.h"
#include "toolkit/sym/hash/hash.h"

namespace halvex {

class TEntropy;

// What a completed reseed acts on: the owner keys its generator from the
// block and refreshes its seed file.
class TReseedTarget {
 public:
  virtual ~TReseedTarget() = default;
  virtual void ApplyReseed(TReseedBlock& block) = 0;
};

using TPoolReseedEvent = std::function<void(TEntropy& Sender, bool Slow)>;

class TEntropy {
 public:
  TEntropy(TReseedTarget& owner, TYarrowSystem& system = SystemYarrowSystem());
  TEntropy(const TEntropy&) = delete;
  TEntropy& operator=(const TEntropy&) = delete;
  virtual ~TEntropy();

  // Errors: "TEntropy.Accumulate: SrcID %d is too large",
  // "TEntropy.Accumulate: EntrEst %d is larger than the bit size %d of Buf".
  void Accumulate(const void* buffer, std::size_t count, std::uint32_t SrcID,
                  std::uint32_t EntrEst);
  // The bytes go into the slow pool, then a slow reseed starts.
  void ForceReseed(const void* buffer, std::size_t count, std::uint32_t reseedTime);
  // Drops the completions of all reseeds in progress, newest first, and
  // waits until their threads have ended; empties the list.
  void StopReseeds();

  std::uint32_t SourceCount() const noexcept { return FSourceCount; }
  // Resizes both estimate arrays, keeping existing entries.
  void SetSourceCount(std::uint32_t count);
  std::uint32_t FastReseedTime() const noexcept { return FFastReseedTime; }
  void SetFastReseedTime(std::uint32_t ms) noexcept { FFastReseedTime = ms; }
  std::uint32_t SlowReseedTime() const noexcept { return FSlowReseedTime; }
  void SetSlowReseedTime(std::uint32_t ms) noexcept { FSlowReseedTime = ms; }
  void SetOnReseeding(TPoolReseedEvent event) { OnReseeding = std::move(event); }
  void SetOnReseeded(TPoolReseedEvent event) { OnReseeded = std::move(event); }

  std::uint32_t FastEvents() const noexcept { return FFastEvents; }
  std::uint32_t SlowEvents() const noexcept { return FSlowEvents; }
  std::uint32_t FastEstimate(std::uint32_t SrcID) const { return FFastEstimates.at(SrcID); }
  std::uint32_t SlowEstimate(std::uint32_t SrcID) const { return FSlowEstimates.at(SrcID); }
  // Reseeds started and not yet completed or stopped.
  std::size_t RunningReseeds();

 protected:
  // Runs a started reseed: on a thread here, in the caller when blocking.
  virtual void Launch(std::uint32_t reseedTime, bool slow);
  // Fills a new reseed's block from the fast pool.
  void FillBlock(TReseedBlock& block);
  void AddRunning(std::shared_ptr<TReseed> reseed);
  void RemoveRunning(const TReseed& reseed);
  TReseed::Completion DoneCallback();
  TYarrowSystem& System() noexcept { return FSystem; }

 private:
  void ReseedCheck();
  void SlowReseed(std::uint32_t reseedTime);
  void StartReseed(std::uint32_t reseedTime, bool slow);
  void ReseedDone(TReseed& reseed);
  void AddCounter(TSHA1& pool);

  TReseedTarget& FOwner;
  TYarrowSystem& FSystem;
  TSHA1 FFastPool;
  TSHA1 FSlowPool;
  std::uint32_t FFastEvents = 0;
  std::uint32_t FSlowEvents = 0;
  std::vector<std::uint32_t> FFastEstimates;
  std::vector<std::uint32_t> FSlowEstimates;
  bool FToFast = false;
  std::uint32_t FSourceCount = 1;
  std::uint32_t FSlowReseedTime = 500;
  std::uint32_t FFastReseedTime = 1;
  std::mutex FRunningLock;
  std::vector<std::shared_ptr<TReseed>> FRunning;
  TPoolReseedEvent OnReseeding;
  TPoolReseedEvent OnReseeded;
};

class TBlockingEntropy : public TEntropy {
 public:
  using TEntropy::TEntropy;

 protected:
  void Launch(std::uint32_t reseedTime, bool slow) override;
};

}  // namespace halvex
