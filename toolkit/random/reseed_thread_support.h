// Two process-wide services the background reseeds need:
//
// - Completion on the main thread. A finished background reseed hands its
//   completion to the poster the program installs (the server posts it to
//   its event loop, so completions run on the main thread one after
//   another). With no poster installed the completion runs on the reseed
//   thread itself as it ends.
// - Thread priority. Reseed threads run at idle priority; when a reseed is
//   stopped its thread gets normal priority back so it ends promptly.
#pragma once

#include <cstdint>
#include <functional>

namespace halvex {

using TMainThreadPoster = std::function<void(std::function<void()> task)>;

// Installs the poster (an empty function removes it). Install it before
// the first reseed starts and remove it only after the global generator is
// gone.
void SetMainThreadPoster(TMainThreadPoster poster);

// Hands task to the installed poster; false (task not taken) when none is
// installed.
bool PostToMainThread(const std::function<void()>& task);

// An opaque handle of a running thread, for the priority functions.
struct TThreadHandle {
  std::uint64_t value = 0;
};

TThreadHandle CurrentThreadHandle() noexcept;
// Best effort: the lowest (idle) scheduling class for the calling thread.
void SetCurrentThreadIdlePriority() noexcept;
// Best effort: normal scheduling for a thread that is still running.
void SetThreadNormalPriority(TThreadHandle thread) noexcept;

}  // namespace halvex
