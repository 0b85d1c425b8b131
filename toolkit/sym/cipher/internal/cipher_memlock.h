// Keeping cipher objects out of swap: locks a range of memory into
// physical memory and unlocks it again. Best effort: where the platform or
// the process limit refuses, nothing happens and the caller carries on.
#pragma once

#include <cstddef>

namespace halvex {

// True when the range is now locked.
bool LockMemoryRange(const void* base, std::size_t size) noexcept;
void UnlockMemoryRange(const void* base, std::size_t size) noexcept;

}  // namespace halvex
