// The client end of the pipe: one connection to the server's socket that
// carries one request and one response at a time.
//
// Open() raises EChannelError when no server listens; when the server has
// no free connection slot it waits up to BusyTimeoutMs (20000 ms) for one,
// then raises "Named Pipe Server is Busy". The wait covers everything: a
// server whose backlog is full, a line that is full (the server answers
// 'B' and the channel tries again), and the greeting itself. The server
// must run as this user (its credentials are checked). Calls on a closed
// channel raise.
//
// A call costs two system calls: one write of the request, one read of
// an answer that fits the read-ahead. The channel does not ask before a
// call whether the server has closed an idle connection; the call itself
// finds out, and raises ERequestNotDelivered when nothing was carried out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/frame_io.h"
#include "platform/message.h"
#include "platform/process.h"

namespace vellmark::platform {

constexpr std::uint32_t kDefaultBusyTimeoutMs = 20000;

class PipeChannel {
 public:
  explicit PipeChannel(std::string socket_path);
  PipeChannel(const PipeChannel&) = delete;
  PipeChannel& operator=(const PipeChannel&) = delete;
  ~PipeChannel();

  void Open();
  void Close();
  bool Active() const { return fd_ >= 0; }
  // Sends one request and returns its response (which may be an exception
  // response; the proxies raise it). A broken connection closes the
  // channel and raises EChannelError: ERequestNotDelivered when the server
  // had closed it before it took the request (the request may be sent
  // again), the base class when the request may have been carried out.
  Message Call(const Message& request);

  // True when the server has closed the open connection since the last
  // call (it does so with connections that stay idle too long).
  bool PeerClosed() const;
  // The server process at the other end of the last opened connection.
  const std::optional<ProcessIdentity>& Server() const { return server_; }

  void SetBusyTimeoutMs(std::uint32_t ms) { busy_timeout_ms_ = ms; }
  void SetMaxFrame(std::uint32_t bytes) { max_frame_ = bytes; }
  const std::string& SocketPath() const { return path_; }

 private:
  // A connected socket, or -1 while the server's backlog is full.
  int Connect(std::uint64_t deadline);
  // Wipes the last answer where the reader left it.
  void Forget();

  std::string path_;
  int fd_ = -1;
  std::optional<FrameReader> reader_;  // of the open connection
  std::string answer_;                 // kept between calls: no allocation for each
  std::optional<ProcessIdentity> server_;
  std::uint32_t busy_timeout_ms_ = kDefaultBusyTimeoutMs;
  std::uint32_t max_frame_ = 64u << 20;
};

}  // namespace vellmark::platform
