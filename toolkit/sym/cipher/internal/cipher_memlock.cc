/*
 * Wraps mlock and munlock, skipping null or empty ranges; a failed lock returns false, while a
 * failed unlock is ignored.
 */
#include "toolkit/sym/cipher/internal/cipher_memlock.h"

#include <sys/mman.h>

namespace halvex {

bool LockMemoryRange(const void* base, std::size_t size) noexcept {
  if (base == nullptr || size == 0) return false;
  return ::mlock(base, size) == 0;
}

void UnlockMemoryRange(const void* base, std::size_t size) noexcept {
  if (base == nullptr || size == 0) return;
  ::munlock(base, size);
}

}  // namespace halvex
