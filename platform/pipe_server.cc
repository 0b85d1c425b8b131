/*
 * Accepts Unix domain clients on a listener thread and serves up to max_connections of them at
 * once, each on a connection thread. ListenLoop checks the peer's user, then admits, queues or
 * closes the client. Serve greets it, runs ServeOne until that returns, and then takes the next
 * queued descriptor on the same thread. mutex_ guards the connection list, the queue and busy_,
 * while stopping_ and the done flags are atomics. Stop ends the listener first and the connections
 * after it.
 */
#include "platform/pipe_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/call_context.h"
#include "platform/frame_io.h"
#include "platform/remote_exception.h"
#include "toolkit/util/wipe.h"

namespace vellmark::platform {

namespace {

// Sent once a thread serves the client; those still in waiting_ have not received it.
constexpr char kGreeting = 'R';

sockaddr_un SocketAddress(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) {
    throw halvex::Exception("Socket path too long: \"" + path + "\"");
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return addr;
}

}  // namespace

PipeServer::PipeServer(std::string socket_path, Handler handler, PipeServerSettings settings,
                       Log log)
    : path_(std::move(socket_path)),
      handler_(std::move(handler)),
      settings_(settings),
      log_(std::move(log)) {
  // With no slots every client would queue, and no Serve thread would exist to take it from the
  // line.
  if (settings_.max_connections == 0) settings_.max_connections = 1;
}

PipeServer::~PipeServer() { Stop(); }

void PipeServer::Start() {
  if (listen_fd_ >= 0) return;
  sockaddr_un addr = SocketAddress(path_);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw halvex::Exception(std::string("socket: ") + std::strerror(errno));
  // The caller holds the instance lock, so a socket file left here belongs
  // to a server that has gone.
  ::unlink(path_.c_str());
  // The socket file is created without group or other permissions. The mask applies to the whole
  // process, so it is put back right after bind.
  mode_t old_mask = ::umask(077);
  int rc = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::umask(old_mask);
  if (rc != 0 || ::listen(fd, 128) != 0) {
    int err = errno;
    ::close(fd);
    throw halvex::Exception("Cannot listen on \"" + path_ + "\": " + std::strerror(err));
  }
  if (::pipe2(wake_pipe_, O_CLOEXEC) != 0) {
    ::close(fd);
    throw halvex::Exception(std::string("pipe: ") + std::strerror(errno));
  }
  // This and listen_fd_ are set before the thread starts, because ListenLoop reads both. Clearing
  // the flag lets a stopped server start again.
  stopping_ = false;
  listen_fd_ = fd;
  listener_ = std::thread([this] { ListenLoop(); });
}

void PipeServer::Stop() {
  if (listen_fd_ < 0) return;
  // Set before the wake byte is written, so the woken loop finds it and returns; without the byte
  // it could sleep on for up to a second.
  stopping_.store(true, std::memory_order_release);
  char wake = 1;
  ssize_t ignored = ::write(wake_pipe_[1], &wake, 1);
  (void)ignored;
  // Once the listener has ended, nothing admits or reaps any more, so connections_ keeps its
  // entries until the joins below.
  listener_.join();
  ::close(listen_fd_);
  listen_fd_ = -1;
  ::unlink(path_.c_str());
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Reading ends, so idle connections finish; a running call can still
    // write its answer.
    for (auto& c : connections_) {
      // Serve sets fd to -1 under this mutex when it closes it, so a number already reused
      // elsewhere is not shut down here.
      if (c->fd >= 0) ::shutdown(c->fd, SHUT_RD);
    }
    // Queued clients have no thread that would close them.
    for (int fd : waiting_) ::close(fd);
    waiting_.clear();
  }
  // Joined without mutex_: Serve needs it to finish, so holding it here would deadlock.
  for (auto& c : connections_) c->thread.join();
  connections_.clear();
  busy_ = 0;
  ::close(wake_pipe_[0]);
  ::close(wake_pipe_[1]);
  wake_pipe_[0] = wake_pipe_[1] = -1;
}

bool PipeServer::PeerIsUs(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  if (cred.uid == ::getuid()) return true;
  if (log_) {
    log_("refused a connection from user " + std::to_string(cred.uid) + " (process " +
         std::to_string(cred.pid) + ")");
  }
  return false;
}

void PipeServer::ListenLoop() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
    // The one-second timeout lets ReapFinished join ended threads even when no client arrives.
    int rc = ::poll(fds, 2, 1000);
    if (stopping_.load(std::memory_order_acquire)) return;
    if (rc < 0 && errno != EINTR) return;
    std::lock_guard<std::mutex> lock(mutex_);
    ReapFinished();
    if (rc <= 0 || (fds[0].revents & POLLIN) == 0) continue;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    if (!PeerIsUs(fd)) {
      ::close(fd);
      continue;
    }
    // With 64 slots and a line of 1024, the 65th simultaneous client queues and the 1089th is
    // closed.
    if (busy_ < settings_.max_connections) {
      Admit(fd);
    } else if (waiting_.size() < settings_.max_waiting) {
      waiting_.push_back(fd);
    } else {
      ::close(fd);
    }
  }
}

// Called with mutex_ held.
void PipeServer::Admit(int fd) {
  auto connection = std::make_unique<Connection>();
  connection->fd = fd;
  // Stays valid after the move, since the list entry owns the same heap object until the thread
  // has been joined.
  Connection* raw = connection.get();
  ++busy_;
  connections_.push_back(std::move(connection));
  try {
    raw->thread = std::thread([this, raw] { Serve(raw); });
  } catch (const std::exception& e) {
    // Out of threads: this client is closed, the server goes on.
    --busy_;
    // The last entry is still the one added above, because mutex_ has been held since.
    connections_.pop_back();
    ::close(fd);
    if (log_) log_(std::string("cannot serve a connection: ") + e.what());
  }
}

// Called with mutex_ held.
void PipeServer::ReapFinished() {
  for (auto it = connections_.begin(); it != connections_.end();) {
    // Serve sets done as its last step, so the join does not wait for a client.
    if ((*it)->done.load(std::memory_order_acquire)) {
      (*it)->thread.join();
      it = connections_.erase(it);
    } else {
      ++it;
    }
  }
}

void PipeServer::Serve(Connection* connection) {
  int fd;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    fd = connection->fd;
  }
  for (;;) {
    if (!stopping_.load(std::memory_order_acquire) && WriteExact(fd, &kGreeting, 1)) {
      try {
        ServeOne(fd);
      } catch (const std::exception& e) {
        // Out of memory for a frame, say: this connection ends, others go on.
        if (log_) log_(std::string("connection dropped: ") + e.what());
      }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    ::close(fd);
    connection->fd = -1;
    // The slot goes to the next client in line, if any.
    if (waiting_.empty() || stopping_.load(std::memory_order_acquire)) {
      --busy_;
      connection->done.store(true, std::memory_order_release);
      return;
    }
    // busy_ stays as it is: the slot and the thread pass straight to the client that has waited
    // longest.
    fd = waiting_.front();
    waiting_.pop_front();
    connection->fd = fd;
  }
}

void PipeServer::ServeOne(int fd) {
  std::string payload;
  for (;;) {
    std::uint32_t declared = 0;
    FrameStatus status = ReadFrame(fd, settings_.max_frame, payload, declared);
    if (status == FrameStatus::Closed) return;
    // An oversized frame is answered too. ReadFrame has already skipped its payload, so the next
    // read starts at a header.
    Message response = Answer(fd, payload, declared, status == FrameStatus::TooLarge);
    std::string encoded;
    try {
      encoded = EncodeMessage(response);
    } catch (const std::exception& e) {
      // This second encoding is outside the try block, so an exception from it goes to Serve,
      // which drops the connection.
      encoded = EncodeMessage(Message::MakeException(response, "EMessageFormat", e.what()));
    }
    // Wiped before the write, which may block while the client is slow to read.
    halvex::WipeString(payload);
    if (!WriteFrame(fd, encoded)) return;
  }
}

Message PipeServer::Answer(int fd, const std::string& payload, std::uint32_t declared,
                           bool too_large) {
  // Stands in for the request in errors raised before one has been decoded.
  Message empty(MessageKind::Exception, "", "", "");
  if (too_large) {
    return Message::MakeException(empty, "EMessageFormat",
                                  "Message of " + std::to_string(declared) +
                                      " bytes exceeds the limit of " +
                                      std::to_string(settings_.max_frame) + " bytes");
  }
  Message request;
  try {
    request = DecodeMessage(payload);
  } catch (const std::exception& e) {
    return Message::MakeException(empty, "EMessageFormat", e.what());
  }
  if (request.Kind() != MessageKind::Request) {
    return Message::MakeException(request, "EMessageFormat", "Message is not a request");
  }
  try {
    // Lets CallAbandoned, on this thread, see the socket and the stop flag while the handler runs.
    CallScope scope(fd, stopping_);
    return handler_(request);
  } catch (const std::exception& e) {
    return Message::MakeException(request, TransportClassName(e), e.what());
  }
}

}  // namespace vellmark::platform
