#include "toolkit/util/os_thread.h"

#include <windows.h>

namespace halvex::os {

namespace {

// Windows has no call for "the process's first thread": the thread that
// runs the static initialisers of the program (or of the DLL, on the
// thread that loads it) stands for it.
const DWORD main_thread_id = ::GetCurrentThreadId();

}  // namespace

std::uint64_t CurrentThreadId() noexcept { return ::GetCurrentThreadId(); }

bool IsMainThread() noexcept { return ::GetCurrentThreadId() == main_thread_id; }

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

}  // namespace halvex::os
