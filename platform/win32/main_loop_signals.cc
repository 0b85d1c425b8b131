#include <csignal>
#include <mutex>

#include "platform/main_loop.h"
#include "platform/win32/win32_support.h"

namespace vellmark::platform {

namespace {

// The loop the console's control events end (Ctrl-C, Ctrl-Break, the
// console closing, logoff, shutdown).
std::mutex quit_mutex;
MainLoop* quit_loop = nullptr;

BOOL WINAPI OnConsoleControl(DWORD event) {
  std::lock_guard<std::mutex> lock(quit_mutex);
  if (quit_loop == nullptr) return FALSE;
  quit_loop->Quit(event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? SIGINT : SIGTERM);
  return TRUE;
}

}  // namespace

MainLoop::~MainLoop() {
  std::lock_guard<std::mutex> lock(quit_mutex);
  if (quit_loop == this) {
    ::SetConsoleCtrlHandler(OnConsoleControl, FALSE);
    quit_loop = nullptr;
  }
}

void MainLoop::HandleQuitSignals() {
  std::lock_guard<std::mutex> lock(quit_mutex);
  quit_loop = this;
  ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

}  // namespace vellmark::platform
