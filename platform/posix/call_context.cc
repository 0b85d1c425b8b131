/*
 * Keeps a thread-local record of the running call, so that code inside a handler can ask whether
 * its answer is still wanted, reach the connection's state or park the call. CallScope fills and
 * clears the record. ConnectionState keeps releases that outlast single calls until ReleaseAll
 * runs them.
 */
#include "platform/call_context.h"

#include <poll.h>

#include <algorithm>

namespace vellmark::platform {

namespace {

struct CallState {
  int fd = -1;
  const std::atomic<bool>* stopping = nullptr;
  ConnectionState* connection = nullptr;
};

thread_local CallState current_call;

}  // namespace

// A hold already stored under the key is replaced without its release being called.
void ConnectionState::Attach(const void* key, Hold hold) {
  auto same = [key](const auto& entry) { return entry.first == key; };
  auto it = std::find_if(holds_.begin(), holds_.end(), same);
  if (it != holds_.end()) {
    it->second = std::move(hold);
  } else {
    holds_.emplace_back(key, std::move(hold));
  }
}

bool ConnectionState::Holding() const {
  return std::any_of(holds_.begin(), holds_.end(),
                     [](const auto& entry) { return entry.second.active(); });
}

void ConnectionState::ReleaseAll(const Log& log) noexcept {
  for (auto& [key, hold] : holds_) {
    // Caught one by one, so a release that throws does not keep the later ones from running.
    try {
      if (hold.active()) hold.release();
    } catch (const std::exception& e) {
      if (log) log(std::string("cannot undo what a closed connection held: ") + e.what());
    } catch (...) {
    }
  }
  holds_.clear();
}

CallScope::CallScope(int fd, const std::atomic<bool>& stopping, ConnectionState* connection) {
  current_call = CallState{fd, &stopping, connection};
}

// Resets to empty rather than to an earlier value, so scopes on one thread must not nest.
CallScope::~CallScope() { current_call = CallState{}; }

bool CallAbandoned() {
  const CallState& call = current_call;
  if (call.stopping == nullptr) return false;
  if (call.stopping->load(std::memory_order_acquire)) return true;
  // A client waits for its answer without sending anything, so a hang-up
  // (or any byte at all) during a call means the caller is gone.
  pollfd p{call.fd, POLLIN | POLLRDHUP, 0};
  if (::poll(&p, 1, 0) <= 0) return false;
  // POLLIN alone does not count: bytes waiting without a hang-up leave the call running.
  return (p.revents & (POLLHUP | POLLRDHUP | POLLERR | POLLNVAL)) != 0;
}

ConnectionState* CurrentConnection() { return current_call.connection; }

ParkedCall::ParkedCall() : connection_(CurrentConnection()) {
  // parked_ records the result, so the destructor unparks only what was really parked.
  if (connection_ != nullptr && connection_->park) parked_ = connection_->park();
}

ParkedCall::~ParkedCall() {
  if (parked_ && connection_->unpark) connection_->unpark();
}

}  // namespace vellmark::platform
