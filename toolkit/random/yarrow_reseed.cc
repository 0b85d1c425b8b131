/*
 * Hashes a reseed block in paced rounds, then hands it to a completion callback and wipes it.
 * RunRounds drives ReseedIterations in both modes; Complete and Stop meet on FLock, so a
 * completion either runs or is dropped, never both. On a background thread, Body runs these steps
 * in order and signals its end through FFinished, which Stop waits for.
 */
#include "toolkit/random/yarrow_reseed.h"

#include <thread>

#include "toolkit/sym/hash/hash.h"
#include "toolkit/util/wipe.h"

namespace halvex {

namespace {

constexpr int kIterationsPerRound = 5;
constexpr int kRounds = 4;

void PutLE32(std::uint8_t* p, std::uint32_t v) noexcept {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void PutLE64(std::uint8_t* p, std::uint64_t v) noexcept {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

TReseedBlock::~TReseedBlock() { Wipe(); }

void TReseedBlock::Wipe() noexcept { WipeMemory(Bytes, sizeof Bytes); }

std::uint32_t TReseedBlock::Counter() const noexcept {
  return std::uint32_t{Bytes[40]} | std::uint32_t{Bytes[41]} << 8 | std::uint32_t{Bytes[42]} << 16 |
         std::uint32_t{Bytes[43]} << 24;
}

void ReseedIterations(TReseedBlock& block, TYarrowSystem& system) {
  TSHA1 sha;
  std::uint8_t counter[8];
  for (int i = 0; i < kIterationsPerRound; ++i) {
    sha.Reset();
    PutLE64(counter, system.PerformanceCounter());
    sha.Update(counter, sizeof counter);
    sha.Update(block.Bytes, kReseedBlockSize);
    sha.Finish(block.Bytes);
    // Raised after the hash, so the first iteration hashes counter 0 and four rounds leave it at
    // 20.
    PutLE32(block.Bytes + 40, block.Counter() + 1);
  }
  WipeMemory(counter, sizeof counter);
}

TReseed::TReseed(std::uint32_t reseedTime, bool slow, Completion done)
    : FReseedTime(reseedTime), FSlow(slow), FDone(std::move(done)) {}

void TReseed::RunRounds(TYarrowSystem& system, bool blocking) {
  const std::uint64_t start = system.TickCount();
  for (;;) {
    ReseedIterations(FBlock, system);
    system.Sleep(FReseedTime > 1 ? 1 : 0);
    ++FRounds;
    // The comparison is strict: with a reseed time of 1, a background run goes on after 1 ms and
    // ends after 2.
    const bool timeUp = system.TickCount() - start > FReseedTime;
    if (blocking) {
      if (FRounds >= kRounds && timeUp) return;
    } else if (FTerminated.load() || FRounds >= kRounds || timeUp) {
      return;
    }
  }
}

void TReseed::Complete() {
  std::lock_guard<std::mutex> lock(FLock);
  if (FDone) {
    // Moved out and cleared first, so a second Complete finds nothing to run. FLock is held during
    // the call, so the completion must not call Stop or Complete on this reseed.
    Completion done = std::move(FDone);
    FDone = nullptr;
    try {
      done(*this);
    } catch (...) {
      // Completions run on the event loop or at the end of a reseed thread,
      // where nobody could handle the error. The generator is keyed before
      // anything can fail (a seed file that cannot be written keeps its old
      // contents), so the error is dropped.
    }
  }
  FBlock.Wipe();
}

void TReseed::DropCompletionLocked() noexcept {
  FDone = nullptr;
  FTerminated.store(true);
}

void TReseed::Stop() {
  std::lock_guard<std::mutex> lock(FLock);
  DropCompletionLocked();
}

void TReseedThread::Start(TYarrowSystem& system) {
  try {
    std::thread([self = shared_from_this(), &system] { self->Body(system); }).detach();
  } catch (...) {
    std::lock_guard<std::mutex> lock(FLock);
    FFinished = true;  // no thread to wait for
    throw;
  }
}

void TReseedThread::Body(TYarrowSystem& system) {
  {
    std::lock_guard<std::mutex> lock(FLock);
    FThread = CurrentThreadHandle();
    // A Stop that came before the handle was stored could not raise the priority, so a terminated
    // thread skips lowering it.
    if (!Terminated()) SetCurrentThreadIdlePriority();
  }
  RunRounds(system, false);
  std::shared_ptr<TReseedThread> self = shared_from_this();
  // The posted call holds its own reference because it may run after this thread has ended; if
  // Stop came first, it only wipes the block.
  if (!PostToMainThread([self] { self->Complete(); })) Complete();
  std::lock_guard<std::mutex> lock(FLock);
  FFinished = true;
  FEnded.notify_all();
}

void TReseedThread::Stop() {
  std::unique_lock<std::mutex> lock(FLock);
  DropCompletionLocked();
  if (!FFinished && FThread.value != 0) SetThreadNormalPriority(FThread);
  FEnded.wait(lock, [this] { return FFinished; });
}

}  // namespace halvex
