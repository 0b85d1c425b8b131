// What a long-running operation may ask about the call it serves.
//
// The pipe server marks each call it runs on a connection thread; an
// operation that waits (a signing request waiting for its answer) asks
// CallAbandoned() from time to time and gives up when the client has gone
// or the server is stopping, so no wait outlives its caller.
#pragma once

#include <atomic>

namespace vellmark::platform {

// True when the current call's client has disconnected or the server is
// shutting down. False outside a served call.
bool CallAbandoned();

// Set by the pipe server around each call it runs.
class CallScope {
 public:
  CallScope(int fd, const std::atomic<bool>& stopping);
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;
  ~CallScope();
};

}  // namespace vellmark::platform
