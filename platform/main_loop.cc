/*
 * Hands queued tasks to the thread inside Run, with one mutex guarding both the queue and the quit
 * state.
 */
#include "platform/main_loop.h"

namespace vellmark::platform {

void MainLoop::Post(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
}

int MainLoop::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return quit_ || !tasks_.empty(); });
    // Tested before the queue, so tasks still waiting are left unrun.
    if (quit_) return quit_signal_;
    auto task = std::move(tasks_.front());
    tasks_.pop_front();
    // The task runs unlocked, so it may itself call Post or Quit without deadlocking.
    lock.unlock();
    task();
    lock.lock();
  }
}

void MainLoop::Quit(int signal_number) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!quit_) quit_signal_ = signal_number;
    quit_ = true;
  }
  wake_.notify_all();
}

}  // namespace vellmark::platform
