// What the toolkit needs to know about threads from the operating system:
// a thread's identity, whether it is the process's main thread, and the
// idle priority of background work (the generator's reseeds).
#pragma once

#include <cstdint>

namespace halvex::os {

// The calling thread's identifier (stable for the thread's life).
std::uint64_t CurrentThreadId() noexcept;
// True on the process's main (first) thread.
bool IsMainThread() noexcept;

// An opaque reference to a running thread for SetThreadNormalPriority; it
// stays valid while the thread runs.
std::uint64_t CurrentThreadHandle() noexcept;
// Best effort: the calling thread runs only when nothing else wants the
// processor (SCHED_IDLE, THREAD_PRIORITY_IDLE).
void SetCurrentThreadIdlePriority() noexcept;
// Best effort: normal priority again for a running thread.
void SetThreadNormalPriority(std::uint64_t thread) noexcept;

// Runs destroy(object) when the calling thread ends, after its own code,
// last registered first. It stands in for the destructors of thread_local
// objects, which MinGW's emulated thread storage runs only after it has
// freed their memory (toolkit/util/per_thread.h builds on it).
void AtThreadExit(void (*destroy)(void*), void* object);

}  // namespace halvex::os
