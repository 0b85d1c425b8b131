/*
 * Wraps the Linux calls for page locking and thread ids, treating an empty range as already
 * locked.
 */
#include "toolkit/mp/int/internal/mp_os.h"

#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace halvex::mp_os {

bool LockMemory(void* address, std::size_t bytes) noexcept {
  return bytes == 0 || ::mlock(address, bytes) == 0;
}

void UnlockMemory(void* address, std::size_t bytes) noexcept {
  if (bytes != 0) ::munlock(address, bytes);
}

std::uint64_t CurrentThreadId() noexcept {
  // Cached per thread, so the system call runs once in each thread that asks.
  thread_local const std::uint64_t id = static_cast<std::uint64_t>(::syscall(SYS_gettid));
  return id;
}

bool IsMainThread() noexcept {
  // On Linux the main thread's id is the process id.
  return CurrentThreadId() == static_cast<std::uint64_t>(::getpid());
}

}  // namespace halvex::mp_os
