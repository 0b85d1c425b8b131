// Test stand-ins for the program's event loop. Reseed completions are
// posted to the main thread; PostedTasks holds them until the test runs
// them. Reseed threads run at idle priority, so on a loaded machine their
// work may take long to arrive: every wait here is bounded only to catch a
// real hang, never to time anything.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "toolkit/random/reseed_thread_support.h"

namespace halvex::test {

inline constexpr std::chrono::seconds kPatience{120};

// Polls `condition` until it holds or kPatience passes.
template <class F>
bool WaitUntil(F condition) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Installs itself as the main-thread poster for its lifetime.
class PostedTasks {
 public:
  PostedTasks() {
    SetMainThreadPoster([this](std::function<void()> task) {
      std::lock_guard<std::mutex> lock(mutex_);
      tasks_.push_back(std::move(task));
      posted_.notify_all();
    });
  }
  ~PostedTasks() { SetMainThreadPoster(nullptr); }
  PostedTasks(const PostedTasks&) = delete;
  PostedTasks& operator=(const PostedTasks&) = delete;

  // Waits until at least `count` tasks are queued.
  bool WaitFor(std::size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return posted_.wait_for(lock, kPatience, [&] { return tasks_.size() >= count; });
  }
  // Runs what has been posted so far, on the calling thread.
  void RunPosted() {
    std::deque<std::function<void()>> tasks;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      tasks.swap(tasks_);
    }
    for (auto& task : tasks) task();
  }
  // Runs posted tasks as they come until `done` holds.
  template <class F>
  bool RunUntil(F done) {
    return WaitUntil([&] {
      RunPosted();
      return done();
    });
  }

 private:
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> tasks_;
};

}  // namespace halvex::test
