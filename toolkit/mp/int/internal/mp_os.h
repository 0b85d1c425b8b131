// The few operating-system services the arithmetic needs: best-effort page
// locking of secret memory and thread identities. Kept behind plain
// functions so no system header reaches the toolkit's public headers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace halvex::mp_os {

// Locks [address, address + bytes) into physical memory; false when the
// platform refuses (the caller carries on unlocked).
bool LockMemory(void* address, std::size_t bytes) noexcept;
void UnlockMemory(void* address, std::size_t bytes) noexcept;

// Identifier of the calling thread (stable for its life).
std::uint64_t CurrentThreadId() noexcept;
// True on the process's main (first) thread.
bool IsMainThread() noexcept;

}  // namespace halvex::mp_os
