#include "platform/main_loop.h"

#include <signal.h>
#include <time.h>

#include <cerrno>

namespace vellmark::platform {

MainLoop::~MainLoop() {
  if (signal_thread_.joinable()) {
    signal_thread_.request_stop();
    signal_thread_.join();
  }
}

void MainLoop::HandleQuitSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  signal_thread_ = std::jthread([this, set](std::stop_token stop) {
    while (!stop.stop_requested()) {
      timespec tick{0, 200 * 1000 * 1000};
      int sig = sigtimedwait(&set, nullptr, &tick);
      if (sig > 0) Quit(sig);
    }
  });
}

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
    if (quit_) return quit_signal_;
    auto task = std::move(tasks_.front());
    tasks_.pop_front();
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
