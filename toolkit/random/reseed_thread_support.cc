/*
 * Keeps one process-wide poster behind a mutex and passes the thread priority calls on to the os
 * layer.
 */
#include "toolkit/random/reseed_thread_support.h"

#include <mutex>

#include "toolkit/util/os_thread.h"

namespace halvex {

namespace {

// A function-local static is built on first use, so the lock works even during static
// initialisation elsewhere.
std::mutex& PosterLock() {
  static std::mutex lock;
  return lock;
}

TMainThreadPoster& Poster() {
  static TMainThreadPoster poster;
  return poster;
}

}  // namespace

void SetMainThreadPoster(TMainThreadPoster poster) {
  std::lock_guard<std::mutex> lock(PosterLock());
  Poster() = std::move(poster);
}

bool PostToMainThread(const std::function<void()>& task) {
  // Held while posting, so a poster being removed is never called.
  std::lock_guard<std::mutex> lock(PosterLock());
  if (!Poster()) return false;
  // The lock is not recursive, so the poster must not call SetMainThreadPoster or PostToMainThread
  // itself.
  Poster()(task);
  return true;
}

TThreadHandle CurrentThreadHandle() noexcept { return TThreadHandle{os::CurrentThreadHandle()}; }

void SetCurrentThreadIdlePriority() noexcept { os::SetCurrentThreadIdlePriority(); }

void SetThreadNormalPriority(TThreadHandle thread) noexcept {
  os::SetThreadNormalPriority(thread.value);
}

}  // namespace halvex
