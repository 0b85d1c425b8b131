// The server end of the pipe: a Unix domain stream socket that serves each
// connected client on a thread of its own.
//
// Only peers running as this user are accepted (their credentials are
// checked on accept; others are refused and logged). Each accepted client
// gets one greeting byte once a connection slot is free; while all
// MaxConnections slots are taken it waits in line (the client gives up
// after its busy timeout). Each call is one request frame and one
// response frame. A frame that is too long, a message that does not
// decode, or a handler that raises is answered with an exception response;
// the connection and the server go on.
//
// Stop(): the listener ends, the socket file is removed, idle connections
// are closed, running calls see CallAbandoned() and finish, and every
// connection thread has ended before Stop returns, so nothing served here
// runs after it.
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

#include "platform/message.h"

namespace vellmark::platform {

struct PipeServerSettings {
  std::uint32_t max_connections = 64;
  std::uint32_t max_waiting = 1024;  // clients in line beyond this are closed at once
  std::uint32_t max_frame = 64u << 20;
};

class PipeServer {
 public:
  using Handler = std::function<Message(const Message& request)>;
  using Log = std::function<void(const std::string& line)>;

  PipeServer(std::string socket_path, Handler handler, PipeServerSettings settings, Log log);
  PipeServer(const PipeServer&) = delete;
  PipeServer& operator=(const PipeServer&) = delete;
  ~PipeServer();

  // Binds and listens (replacing a stale socket file) and starts the
  // listener thread. Raises halvex::Exception on failure.
  void Start();
  void Stop();
  bool Active() const { return listen_fd_ >= 0; }
  const std::string& SocketPath() const { return path_; }

 private:
  struct Connection {
    std::thread thread;
    int fd = -1;
    std::atomic<bool> done{false};
  };

  void ListenLoop();
  void Admit(int fd);
  void Serve(Connection* connection);
  void ServeOne(int fd);
  bool PeerIsUs(int fd);
  void ReapFinished();
  Message Answer(int fd, const std::string& payload, std::uint32_t declared, bool too_large);

  std::string path_;
  Handler handler_;
  PipeServerSettings settings_;
  Log log_;
  int listen_fd_ = -1;
  int wake_pipe_[2] = {-1, -1};
  std::atomic<bool> stopping_{false};
  std::thread listener_;

  std::mutex mutex_;  // guards the two lists and every connection's fd
  std::list<std::unique_ptr<Connection>> connections_;
  std::deque<int> waiting_;
  std::uint32_t busy_ = 0;  // connections being served
};

}  // namespace vellmark::platform
