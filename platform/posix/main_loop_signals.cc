/*
 * Turns SIGINT and SIGTERM into Quit calls on a separate thread, which the destructor stops and
 * joins.
 */
#include <signal.h>
#include <time.h>

#include <cerrno>

#include "platform/main_loop.h"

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
  // Threads started before this do not inherit the block and could still take the signals.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  signal_thread_ = std::jthread([this, set](std::stop_token stop) {
    while (!stop.stop_requested()) {
      // Bounds each wait to 200 ms, so a stop request gets noticed.
      timespec tick{0, 200 * 1000 * 1000};
      int sig = sigtimedwait(&set, nullptr, &tick);
      if (sig > 0) Quit(sig);
    }
  });
}

}  // namespace vellmark::platform
