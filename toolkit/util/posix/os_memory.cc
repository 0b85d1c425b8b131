/*
 * Pins memory so it is not swapped out, and unpins it; null or empty ranges never reach the
 * kernel.
 */
#include "toolkit/util/os_memory.h"

#include <sys/mman.h>

namespace halvex::os {

bool LockMemory(const void* address, std::size_t bytes) noexcept {
  return address != nullptr && bytes != 0 && ::mlock(address, bytes) == 0;
}

void UnlockMemory(const void* address, std::size_t bytes) noexcept {
  if (address != nullptr && bytes != 0) ::munlock(address, bytes);
}

}  // namespace halvex::os
