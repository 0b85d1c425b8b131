// Keeping secrets out of swap: the operating system's page locking behind
// two plain functions (mlock on POSIX systems, VirtualLock on Windows), so
// no system header reaches the toolkit. The integer pool and the cipher
// objects lock their memory this way.
//
// Best effort: where the system or the process's quota refuses, nothing
// is locked and the caller carries on. Locking works on whole pages, so
// unlocking a range also unlocks whatever else shares its first and last
// page.
#pragma once

#include <cstddef>

namespace halvex::os {

// Locks [address, address + bytes) into physical memory; true when it is
// now locked (false for an empty range, which needs nothing).
bool LockMemory(const void* address, std::size_t bytes) noexcept;
void UnlockMemory(const void* address, std::size_t bytes) noexcept;

}  // namespace halvex::os
