#include "toolkit/util/os_thread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <utility>
#include <vector>

namespace halvex::os {

std::uint64_t CurrentThreadId() noexcept {
  thread_local const std::uint64_t id = static_cast<std::uint64_t>(::syscall(SYS_gettid));
  return id;
}

bool IsMainThread() noexcept {
  // On Linux the main thread's id is the process id.
  return CurrentThreadId() == static_cast<std::uint64_t>(::getpid());
}

std::uint64_t CurrentThreadHandle() noexcept {
  return static_cast<std::uint64_t>(::pthread_self());
}

void SetCurrentThreadIdlePriority() noexcept {
  sched_param param{};
  ::pthread_setschedparam(::pthread_self(), SCHED_IDLE, &param);
}

void SetThreadNormalPriority(std::uint64_t thread) noexcept {
  sched_param param{};
  ::pthread_setschedparam(static_cast<pthread_t>(thread), SCHED_OTHER, &param);
}

namespace {

// The calling thread's exit work; glibc runs this thread_local object's
// destructor when the thread ends.
struct ThreadExitWork {
  std::vector<std::pair<void (*)(void*), void*>> work;
  ~ThreadExitWork() {
    while (!work.empty()) {
      auto [destroy, object] = work.back();
      work.pop_back();
      destroy(object);
    }
  }
};

}  // namespace

void AtThreadExit(void (*destroy)(void*), void* object) {
  thread_local ThreadExitWork exit_work;
  exit_work.work.emplace_back(destroy, object);
}

}  // namespace halvex::os
