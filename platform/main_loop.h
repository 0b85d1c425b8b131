// The main thread's event loop: tasks posted from any thread run on the
// thread that calls Run(), in order, until Quit().
//
// HandleQuitSignals() makes SIGINT and SIGTERM end the loop the same way
// Quit() does. Call it on the main thread before any other thread starts,
// so the signals are delivered to the loop and to no other thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace vellmark::platform {

class MainLoop {
 public:
  MainLoop() = default;
  MainLoop(const MainLoop&) = delete;
  MainLoop& operator=(const MainLoop&) = delete;
  ~MainLoop();

  void HandleQuitSignals();
  void Post(std::function<void()> task);
  // Runs tasks until Quit(); returns the signal number that ended it, or 0.
  int Run();
  void Quit(int signal_number = 0);

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool quit_ = false;
  int quit_signal_ = 0;
  std::jthread signal_thread_;
};

}  // namespace vellmark::platform
