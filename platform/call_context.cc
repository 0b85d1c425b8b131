#include "platform/call_context.h"

#include <poll.h>

namespace vellmark::platform {

namespace {

struct CallState {
  int fd = -1;
  const std::atomic<bool>* stopping = nullptr;
};

thread_local CallState current_call;

}  // namespace

CallScope::CallScope(int fd, const std::atomic<bool>& stopping) {
  current_call = CallState{fd, &stopping};
}

CallScope::~CallScope() { current_call = CallState{}; }

bool CallAbandoned() {
  const CallState& call = current_call;
  if (call.stopping == nullptr) return false;
  if (call.stopping->load(std::memory_order_acquire)) return true;
  // A client waits for its answer without sending anything, so a hang-up
  // (or any byte at all) during a call means the caller is gone.
  pollfd p{call.fd, POLLIN | POLLRDHUP, 0};
  if (::poll(&p, 1, 0) <= 0) return false;
  return (p.revents & (POLLHUP | POLLRDHUP | POLLERR | POLLNVAL)) != 0;
}

}  // namespace vellmark::platform
