// The server end of the pipe: a Unix domain stream socket that serves each
// connected client on a thread of its own.
//
// Only peers running as this user are accepted (their credentials are
// checked on accept; others are refused and logged). Each accepted client
// gets the greeting byte 'R' once a connection slot is free; while all
// slots are taken it waits in line. A client that finds the line full
// (or the server out of descriptors) gets the byte 'B' and is closed, so
// it can tell a busy server from a missing one. The line is sized from
// the descriptor limit, so accepting never runs out of descriptors.
//
// Each call is one request frame and one response frame. A frame that is
// too long, a message that does not decode, or a handler that raises is
// answered with an exception response; the connection and the server go
// on. No client can hold a slot or memory for ever:
// - a request must arrive whole within frame_timeout_ms of its first
//   byte, and its payload grows only as bytes arrive; bytes of incomplete
//   requests beyond the first 64 KiB each share max_pending_bytes across
//   all connections (a request that finds the budget spent is refused);
// - an answer the client does not take within write_timeout_ms ends the
//   connection;
// - a connection that sends nothing between calls for idle_timeout_ms is
//   closed (one whose state holds something, a login, is exempt), and one
//   that has not sent its first request within first_request_ms gives up
//   its slot while other clients wait for one;
// - a call that waits without working (ParkedCall) gives its slot to the
//   next client in line and takes one back when the wait ends.
// When a connection ends, the holds attached to its state are released.
//
// Stop(): the listener ends, every connection not running a call is shut
// down both ways, running calls see CallAbandoned() and get a short time
// to write their answer, every connection thread has ended, and only then
// are the listening socket closed and its file removed, so nothing served
// here runs after Stop returns.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/call_context.h"
#include "platform/frame_io.h"
#include "platform/message.h"

namespace vellmark::platform {

struct PipeServerSettings {
  std::uint32_t max_connections = 64;
  // Clients in line plus parked calls; the descriptor limit may lower it.
  std::uint32_t max_waiting = 1024;
  std::uint32_t max_frame = kDefaultMaxFrame;
  std::uint64_t max_pending_bytes = 256u << 20;  // raised to max_frame when below it
  std::uint32_t idle_timeout_ms = 300000;
  std::uint32_t first_request_ms = 1000;
  std::uint32_t frame_timeout_ms = 10000;
  std::uint32_t write_timeout_ms = 10000;
};

// Something other than a server of ours listens on the pipe's socket file:
// systemd holds it for its socket unit and starts the server itself.
class EPipeServedElsewhere : public halvex::Exception {
 public:
  using halvex::Exception::Exception;
};

class PipeServer {
 public:
  using Handler = std::function<Message(const Message& request)>;
  using Log = std::function<void(const std::string& line)>;

  PipeServer(std::string socket_path, Handler handler, PipeServerSettings settings, Log log);
  PipeServer(const PipeServer&) = delete;
  PipeServer& operator=(const PipeServer&) = delete;
  ~PipeServer();

  // Binds and listens and starts the listener thread. A socket file left
  // at the path by a server that has gone is replaced (the caller holds
  // the instance lock); one that something still listens on (systemd's
  // socket unit) raises EPipeServedElsewhere, and any other file there is
  // an error naming the path. Raises halvex::Exception on failure.
  void Start();
  // Serves a listening socket bound to the path that systemd handed over
  // (platform/socket_activation.h) instead of binding one. The name stays
  // systemd's: Stop closes the socket but leaves the file.
  void Start(int listening_socket);
  void Stop();
  bool Active() const { return listen_fd_ >= 0; }
  const std::string& SocketPath() const { return path_; }
  // The limits in force once started (the descriptor limit may lower the
  // configured ones).
  const PipeServerSettings& Settings() const { return settings_; }

 private:
  // A connection waiting for its next request, as the listener sees it to
  // apply the idle rules (the thread itself waits without a timeout).
  struct IdleWait {
    std::mutex lock;
    const ConnectionState* state = nullptr;  // set only while waiting
    int fd = -1;
    bool first = false;  // for the first request of its client
    std::uint64_t since = 0;
  };
  struct Connection {
    std::thread thread;
    int fd = -1;
    bool parked = false;               // guarded by mutex_
    std::atomic<bool> in_call{false};  // a handler runs: Stop lets it answer
    std::atomic<bool> done{false};
    IdleWait idle;
  };

  void SizeFromDescriptorLimit();
  void StartListener(int fd, bool owns_name);
  void ListenLoop();
  bool AcceptOne();  // false: accepting should pause
  void Admit(int fd);
  void AdmitWaiting();
  void PruneWaiting();
  void Serve(Connection* connection);
  void ServeClient(Connection* connection);
  void ServeCalls(Connection* connection, ConnectionState& state);
  bool AwaitRequest(FrameReader& reader, Connection* connection, const ConnectionState& state,
                    bool first);
  void EndIdleConnections();
  bool Park(Connection* connection);
  void Unpark(Connection* connection);
  bool PeerIsUs(int fd);
  void ReapFinished();
  Message Answer(int fd, ConnectionState& state, std::string_view payload, std::uint32_t declared,
                 FrameStatus status);

  std::string path_;
  Handler handler_;
  PipeServerSettings settings_;
  Log log_;
  std::unique_ptr<PendingBytes> pending_;
  int listen_fd_ = -1;
  bool owns_name_ = false;  // we bound the socket file (not handed over)
  unsigned long socket_inode_ = 0;
  int spare_fd_ = -1;  // given up to accept and refuse a client when out of descriptors
  int wake_pipe_[2] = {-1, -1};
  std::atomic<bool> stopping_{false};
  std::atomic<std::uint64_t> next_connection_id_{1};
  std::thread listener_;

  std::mutex mutex_;  // guards the lists, the counters and every connection's fd
  std::list<std::unique_ptr<Connection>> connections_;
  std::deque<int> waiting_;
  std::atomic<std::size_t> waiting_count_{0};  // waiting_.size(), read without the lock
  std::uint32_t busy_ = 0;                     // connections holding a slot
  std::uint32_t parked_ = 0;                   // parked calls (outside the slots)
  bool out_of_descriptors_ = false;            // logged once per episode
};

}  // namespace vellmark::platform
