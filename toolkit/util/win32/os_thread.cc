#include "toolkit/util/os_thread.h"

#include <windows.h>

#include <memory>
#include <utility>
#include <vector>

namespace halvex::os {

namespace {

// Windows has no call for "the process's first thread": the thread that
// runs the static initialisers of the program (or of the DLL, on the
// thread that loads it) stands for it. It is taken before every other
// initialiser, so objects made during start-up (the integer pool) already
// see it.
struct MainThread {
  DWORD id = ::GetCurrentThreadId();
};
__attribute__((init_priority(101))) const MainThread main_thread;

}  // namespace

std::uint64_t CurrentThreadId() noexcept { return ::GetCurrentThreadId(); }

bool IsMainThread() noexcept { return ::GetCurrentThreadId() == main_thread.id; }

// The thread's identifier is its reference: it names the thread while it
// runs, and no handle has to be kept open for it.
std::uint64_t CurrentThreadHandle() noexcept { return ::GetCurrentThreadId(); }

void SetCurrentThreadIdlePriority() noexcept {
  ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_IDLE);
}

void SetThreadNormalPriority(std::uint64_t thread) noexcept {
  HANDLE handle = ::OpenThread(THREAD_SET_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(thread));
  if (handle == nullptr) return;
  ::SetThreadPriority(handle, THREAD_PRIORITY_NORMAL);
  ::CloseHandle(handle);
}

namespace {

using ExitWork = std::vector<std::pair<void (*)(void*), void*>>;

// Fiber storage calls back with the slot's value when the thread ends, so
// the work list is reached through the callback's argument, never through
// thread storage that may already be gone.
void WINAPI RunExitWork(void* list) {
  std::unique_ptr<ExitWork> work(static_cast<ExitWork*>(list));
  while (work && !work->empty()) {
    auto [destroy, object] = work->back();
    work->pop_back();
    destroy(object);
  }
}

DWORD ExitWorkSlot() {
  static const DWORD slot = ::FlsAlloc(RunExitWork);
  return slot;
}

}  // namespace

void AtThreadExit(void (*destroy)(void*), void* object) {
  const DWORD slot = ExitWorkSlot();
  auto* work = static_cast<ExitWork*>(::FlsGetValue(slot));
  if (work == nullptr) {
    auto made = std::make_unique<ExitWork>();
    if (!::FlsSetValue(slot, made.get())) return;  // left to the process's end
    work = made.release();
  }
  work->emplace_back(destroy, object);
}

}  // namespace halvex::os
