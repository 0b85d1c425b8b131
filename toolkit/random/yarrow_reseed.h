// One reseed of the Yarrow generator in progress.
//
// The 44-byte reseed block: bytes 0-19 the chaining digest, bytes 20-39
// the pool digest taken when the reseed started, bytes 40-43 a 32-bit
// little-endian iteration counter from 0. A round is 5 iterations of
// block[0..19] = SHA-1(performance counter (8 bytes LE) || block) with the
// counter going up by one each time, followed by a 1 ms sleep (reseed
// times above 1 ms) or a yield.
//
// TReseed holds the block (wiped when the reseed goes, whether it
// completed or was stopped), its reseed time, its Slow flag and its
// completion. A background reseed runs on a TReseedThread at idle priority
// and stops after 1 to 4 rounds; a blocking reseed runs at least 4 rounds
// and until its reseed time has passed, in the caller.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "toolkit/random/reseed_thread_support.h"
#include "toolkit/random/yarrow_system.h"

namespace halvex {

constexpr std::size_t kReseedBlockSize = 44;

struct TReseedBlock {
  std::uint8_t Bytes[kReseedBlockSize] = {};
  TReseedBlock() = default;
  TReseedBlock(const TReseedBlock&) = delete;
  TReseedBlock& operator=(const TReseedBlock&) = delete;
  ~TReseedBlock();
  void Wipe() noexcept;
  std::uint32_t Counter() const noexcept;
};

// One round (5 iterations) without the pause.
void ReseedIterations(TReseedBlock& block, TYarrowSystem& system);

class TReseed {
 public:
  using Completion = std::function<void(TReseed& reseed)>;

  TReseed(std::uint32_t reseedTime, bool slow, Completion done);
  TReseed(const TReseed&) = delete;
  TReseed& operator=(const TReseed&) = delete;
  virtual ~TReseed() = default;

  TReseedBlock& Block() noexcept { return FBlock; }
  std::uint32_t ReseedTime() const noexcept { return FReseedTime; }
  bool Slow() const noexcept { return FSlow; }
  int RoundsDone() const noexcept { return FRounds; }
  bool Terminated() const noexcept { return FTerminated.load(); }

  // Runs the rounds: background rules (1 to 4 rounds, stopped early by
  // Stop) or blocking rules (at least 4 rounds and past the reseed time).
  void RunRounds(TYarrowSystem& system, bool blocking);
  // Runs the completion unless Stop dropped it (an error it raises is
  // dropped), then wipes the block; serialised with Stop.
  void Complete();
  // Drops the completion and asks the rounds to end; waits for a
  // completion that is running.
  virtual void Stop();

 protected:
  // Drops the completion and sets the terminate flag; FLock held.
  void DropCompletionLocked() noexcept;

  std::mutex FLock;  // guards FDone

 private:
  TReseedBlock FBlock;
  std::uint32_t FReseedTime;
  bool FSlow;
  int FRounds = 0;
  Completion FDone;
  std::atomic<bool> FTerminated{false};
};

// A background reseed on its own thread. The thread lowers itself to idle
// priority, runs the rounds, hands Complete() to the main thread (or runs
// it itself when no poster is installed) and ends.
class TReseedThread : public TReseed, public std::enable_shared_from_this<TReseedThread> {
 public:
  using TReseed::TReseed;
  // Starts the thread; it keeps the object alive until it ends.
  void Start(TYarrowSystem& system);
  // Drops the completion, gives the thread normal priority back, asks it to
  // end and waits until it has.
  void Stop() override;

 private:
  void Body(TYarrowSystem& system);

  std::condition_variable FEnded;
  bool FFinished = false;  // guarded by FLock
  TThreadHandle FThread;
};

}  // namespace halvex
