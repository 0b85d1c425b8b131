// What an operation may ask about the call it serves and the connection
// that carries it.
//
// The pipe server marks each call it runs on a connection thread:
// - an operation that waits (a signing request waiting for its answer)
//   asks CallAbandoned() from time to time and gives up when the client
//   has gone or the server is stopping, so no wait outlives its caller;
//   while it waits it holds a ParkedCall, which hands its connection slot
//   to the next client in line;
// - CurrentConnection() is the connection's state, to which an operation
//   attaches what must end with the connection (a login to undo when the
//   client goes). A connection holding something is never closed as idle.
// Everything here is used on the connection's own thread only, except
// that the server's listener asks Holding() while the connection waits for
// a request (when nothing attaches to it).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vellmark::platform {

class ConnectionState {
 public:
  struct Hold {
    std::function<bool()> active;   // still held?
    std::function<void()> release;  // run when the connection ends
  };
  using Log = std::function<void(const std::string& line)>;

  ConnectionState(std::uint64_t id, int peer_pid) : id_(id), peer_pid_(peer_pid) {}
  ConnectionState(const ConnectionState&) = delete;
  ConnectionState& operator=(const ConnectionState&) = delete;

  // A number no other connection of this server process has had.
  std::uint64_t Id() const { return id_; }
  // The client's process id (0 when unknown).
  int PeerPid() const { return peer_pid_; }

  // Attaches a hold; a hold with the same key is replaced.
  void Attach(const void* key, Hold hold);
  bool Holding() const;
  // Runs the release of every active hold (the connection has ended); a
  // release that raises is logged and the others still run.
  void ReleaseAll(const Log& log) noexcept;

  // Set by the pipe server: give up the connection slot for a long wait
  // (false when it cannot), and take it back.
  std::function<bool()> park;
  std::function<void()> unpark;

 private:
  std::uint64_t id_;
  int peer_pid_;
  std::vector<std::pair<const void*, Hold>> holds_;
};

// True when the current call's client has disconnected or the server is
// shutting down. False outside a served call.
bool CallAbandoned();
// The state of the connection serving the current call; null outside one.
ConnectionState* CurrentConnection();

// Set by the pipe server around each call it runs.
class CallScope {
 public:
  CallScope(int fd, const std::atomic<bool>& stopping, ConnectionState* connection);
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;
  ~CallScope();
};

// Held by a call while it waits without doing work: its connection slot
// goes to the next client in line until the wait ends. Does nothing
// outside a served call.
class ParkedCall {
 public:
  ParkedCall();
  ParkedCall(const ParkedCall&) = delete;
  ParkedCall& operator=(const ParkedCall&) = delete;
  ~ParkedCall();

 private:
  ConnectionState* connection_;
  bool parked_ = false;
};

}  // namespace vellmark::platform
