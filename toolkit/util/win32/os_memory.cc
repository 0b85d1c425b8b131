/*
 * Keeps a memory range resident in RAM and releases it again; a null address or zero length yields
 * false or does nothing.
 */
#include "toolkit/util/os_memory.h"

#include <windows.h>

namespace halvex::os {

bool LockMemory(const void* address, std::size_t bytes) noexcept {
  return address != nullptr && bytes != 0 &&
         ::VirtualLock(const_cast<void*>(address), bytes) != FALSE;
}

void UnlockMemory(const void* address, std::size_t bytes) noexcept {
  if (address != nullptr && bytes != 0) ::VirtualUnlock(const_cast<void*>(address), bytes);
}

}  // namespace halvex::os
