#include "toolkit/random/reseed_thread_support.h"

#include <pthread.h>
#include <sched.h>

#include <mutex>

namespace halvex {

namespace {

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
  Poster()(task);
  return true;
}

TThreadHandle CurrentThreadHandle() noexcept {
  return TThreadHandle{static_cast<unsigned long long>(::pthread_self())};
}

void SetCurrentThreadIdlePriority() noexcept {
  sched_param param{};
  ::pthread_setschedparam(::pthread_self(), SCHED_IDLE, &param);
}

void SetThreadNormalPriority(TThreadHandle thread) noexcept {
  sched_param param{};
  ::pthread_setschedparam(static_cast<pthread_t>(thread.value), SCHED_OTHER, &param);
}

}  // namespace halvex
