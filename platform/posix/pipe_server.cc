// The listener and the connection slots of the pipe server: start, stop,
// admission to a slot or the waiting line, parked calls. Serving one
// connection is in pipe_connection.cc.
#include "platform/pipe_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/process.h"
#include "toolkit/util/exception.h"

namespace vellmark::platform {

namespace {

constexpr char kBusy = 'B';
// Descriptors kept free for the files the services open (registry, store
// and lock files, the seed file, program starts), and per connection one
// for its socket and one for such a file.
constexpr std::uint64_t kReservedDescriptors = 32;
constexpr std::uint64_t kDescriptorsPerConnection = 2;
// After accept fails for want of memory or descriptors.
constexpr std::uint64_t kAcceptBackoffMs = 100;
// How often the listener applies the idle rules to waiting connections
// (which therefore hold to within this).
constexpr std::uint64_t kIdleSliceMs = 250;

sockaddr_un SocketAddress(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) {
    throw halvex::Exception("Socket path too long: \"" + path + "\"");
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return addr;
}

// Tells a client there is no room for it and closes it.
void Refuse(int fd) {
  ssize_t ignored = ::send(fd, &kBusy, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
  (void)ignored;
  ::close(fd);
}

// Whether something accepts connections on the socket file at path (a
// full backlog counts: it is still listened on).
bool SomeoneListens(const sockaddr_un& addr) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  int err = errno;
  ::close(fd);
  return rc == 0 || err == EAGAIN || err == EINPROGRESS;
}

// A socket file left by a server that has gone is removed; one that is
// still listened on belongs to someone else (the caller holds the
// instance lock, so not to a server of ours), and so does any other file.
void ClearSocketPath(const std::string& path, const sockaddr_un& addr) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return;
  if (!S_ISSOCK(st.st_mode)) {
    throw halvex::Exception("Cannot listen on \"" + path +
                            "\": a file that is not a socket is in the way (remove it)");
  }
  if (SomeoneListens(addr)) {
    throw EPipeServedElsewhere("\"" + path +
                               "\" is already listened on by another process (systemd's "
                               "vellmark.socket, which starts the server it hands it to)");
  }
  ::unlink(path.c_str());
}

}  // namespace

PipeServer::PipeServer(std::string socket_path, Handler handler, PipeServerSettings settings,
                       Log log)
    : path_(std::move(socket_path)),
      handler_(std::move(handler)),
      settings_(settings),
      log_(std::move(log)) {
  if (settings_.max_connections == 0) settings_.max_connections = 1;
  settings_.max_pending_bytes =
      std::max<std::uint64_t>(settings_.max_pending_bytes, settings_.max_frame);
  pending_ = std::make_unique<PendingBytes>(settings_.max_pending_bytes);
}

PipeServer::~PipeServer() { Stop(); }

void PipeServer::SizeFromDescriptorLimit() {
  std::uint64_t limit = DescriptorLimit();
  std::uint64_t in_use = OpenDescriptorCount() + 4;  // the socket, the spare, the wake pipe
  std::uint64_t room = limit > in_use + kReservedDescriptors ? limit - in_use - kReservedDescriptors
                                                             : kDescriptorsPerConnection;
  std::uint64_t connections =
      std::clamp<std::uint64_t>(room / kDescriptorsPerConnection, 1, settings_.max_connections);
  std::uint64_t waiting =
      std::min<std::uint64_t>(room > connections * kDescriptorsPerConnection
                                  ? room - connections * kDescriptorsPerConnection
                                  : 0,
                              settings_.max_waiting);
  if (connections < settings_.max_connections || waiting < settings_.max_waiting) {
    if (log_) {
      log_("the limit of " + std::to_string(limit) + " open files allows " +
           std::to_string(connections) + " clients at once and " + std::to_string(waiting) +
           " waiting");
    }
    settings_.max_connections = static_cast<std::uint32_t>(connections);
    settings_.max_waiting = static_cast<std::uint32_t>(waiting);
  }
}

void PipeServer::Start() {
  if (listen_fd_ >= 0) return;
  sockaddr_un addr = SocketAddress(path_);
  SizeFromDescriptorLimit();
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw halvex::Exception(std::string("socket: ") + std::strerror(errno));
  try {
    ClearSocketPath(path_, addr);
  } catch (...) {
    ::close(fd);
    throw;
  }
  mode_t old_mask = ::umask(077);
  int rc = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::umask(old_mask);
  struct stat st {};
  if (rc != 0 || ::listen(fd, SOMAXCONN) != 0 || ::stat(path_.c_str(), &st) != 0) {
    int err = errno;
    ::close(fd);
    throw halvex::Exception("Cannot listen on \"" + path_ + "\": " + std::strerror(err));
  }
  socket_inode_ = st.st_ino;
  StartListener(fd, true);
}

void PipeServer::Start(int listening_socket) {
  if (listen_fd_ >= 0) return;
  SizeFromDescriptorLimit();
  StartListener(listening_socket, false);
}

void PipeServer::StartListener(int fd, bool owns_name) {
  if (::pipe2(wake_pipe_, O_CLOEXEC) != 0) {
    ::close(fd);
    throw halvex::Exception(std::string("pipe: ") + std::strerror(errno));
  }
  owns_name_ = owns_name;
  spare_fd_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  stopping_ = false;
  listen_fd_ = fd;
  listener_ = std::thread([this] { ListenLoop(); });
}

void PipeServer::Stop() {
  if (listen_fd_ < 0) return;
  stopping_.store(true);
  char wake = 1;
  ssize_t ignored = ::write(wake_pipe_[1], &wake, 1);
  (void)ignored;
  listener_.join();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Idle connections, half-sent requests and answers nobody reads end
    // now; a call that is running finishes and gets a short time to answer.
    for (auto& c : connections_) {
      if (c->fd >= 0 && !c->in_call.load()) ::shutdown(c->fd, SHUT_RDWR);
    }
    for (int fd : waiting_) ::close(fd);
    waiting_.clear();
    waiting_count_ = 0;
  }
  for (auto& c : connections_) c->thread.join();
  connections_.clear();
  busy_ = parked_ = 0;
  // Only now does the name go: until here a new server would find it taken.
  // A name systemd handed over stays with it, for the next start.
  struct stat st {};
  if (owns_name_ && ::stat(path_.c_str(), &st) == 0 && st.st_ino == socket_inode_) {
    ::unlink(path_.c_str());
  }
  ::close(listen_fd_);
  listen_fd_ = -1;
  if (spare_fd_ >= 0) ::close(spare_fd_);
  spare_fd_ = -1;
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
  std::uint64_t resume_accept = 0;  // accepting pauses after a failure
  std::uint64_t next_idle_look = TickCount() + kIdleSliceMs;
  for (;;) {
    bool accepting = TickCount() >= resume_accept;
    pollfd fds[2] = {{wake_pipe_[0], POLLIN, 0}, {accepting ? listen_fd_ : -1, POLLIN, 0}};
    int rc = ::poll(fds, 2, static_cast<int>(accepting ? kIdleSliceMs : kAcceptBackoffMs));
    if (stopping_.load()) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ReapFinished();
    }
    if (TickCount() >= next_idle_look) {
      EndIdleConnections();
      next_idle_look = TickCount() + kIdleSliceMs;
    }
    if (rc > 0 && (fds[1].revents & POLLIN) != 0 && !AcceptOne()) {
      resume_accept = TickCount() + kAcceptBackoffMs;
    }
  }
}

bool PipeServer::AcceptOne() {
  int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) {
    if (errno != EMFILE && errno != ENFILE && errno != ENOBUFS && errno != ENOMEM) return true;
    if (!out_of_descriptors_ && log_) log_("out of open files: new clients are told it is busy");
    out_of_descriptors_ = true;
    // The spare descriptor makes room to take the client and tell it, so
    // it neither hangs in the backlog nor keeps the listener spinning.
    int refused = -1;
    if (spare_fd_ >= 0) {
      ::close(spare_fd_);
      refused = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (refused >= 0) Refuse(refused);
      spare_fd_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    }
    return refused >= 0;  // otherwise accepting pauses for a moment
  }
  out_of_descriptors_ = false;
  if (!PeerIsUs(fd)) {
    ::close(fd);
    return true;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (busy_ < settings_.max_connections) {
    Admit(fd);
    return true;
  }
  if (waiting_.size() + parked_ >= settings_.max_waiting) PruneWaiting();
  if (waiting_.size() + parked_ >= settings_.max_waiting) {
    Refuse(fd);
    return true;
  }
  waiting_.push_back(fd);
  waiting_count_ = waiting_.size();
  return true;
}

// Called with mutex_ held: drops waiting clients that have hung up.
void PipeServer::PruneWaiting() {
  std::vector<pollfd> fds;
  for (int fd : waiting_) fds.push_back({fd, POLLRDHUP, 0});
  if (fds.empty() || ::poll(fds.data(), fds.size(), 0) <= 0) return;
  waiting_.clear();
  for (const pollfd& p : fds) {
    if ((p.revents & (POLLHUP | POLLRDHUP | POLLERR)) != 0) {
      ::close(p.fd);
    } else {
      waiting_.push_back(p.fd);
    }
  }
  waiting_count_ = waiting_.size();
}

// Called with mutex_ held.
void PipeServer::Admit(int fd) {
  auto connection = std::make_unique<Connection>();
  connection->fd = fd;
  Connection* raw = connection.get();
  ++busy_;
  connections_.push_back(std::move(connection));
  try {
    raw->thread = std::thread([this, raw] { Serve(raw); });
  } catch (const std::exception& e) {
    // Out of threads: this client is told it is busy, the server goes on.
    --busy_;
    connections_.pop_back();
    Refuse(fd);
    if (log_) log_(std::string("cannot serve a connection: ") + e.what());
  }
}

// Called with mutex_ held: fills free slots from the line.
void PipeServer::AdmitWaiting() {
  while (busy_ < settings_.max_connections && !waiting_.empty() && !stopping_.load()) {
    int fd = waiting_.front();
    waiting_.pop_front();
    Admit(fd);
  }
  waiting_count_ = waiting_.size();
}

// Called with mutex_ held.
void PipeServer::ReapFinished() {
  for (auto it = connections_.begin(); it != connections_.end();) {
    if ((*it)->done.load()) {
      (*it)->thread.join();
      it = connections_.erase(it);
    } else {
      ++it;
    }
  }
}

bool PipeServer::Park(Connection* connection) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (connection->parked || stopping_.load()) return false;
  if (waiting_.size() + parked_ >= settings_.max_waiting) return false;
  connection->parked = true;
  ++parked_;
  --busy_;
  AdmitWaiting();
  return true;
}

void PipeServer::Unpark(Connection* connection) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!connection->parked) return;
  // The slot is taken back even when all are in use; the excess goes as
  // connections end.
  connection->parked = false;
  --parked_;
  ++busy_;
}

void PipeServer::Serve(Connection* connection) {
  for (;;) {
    ServeClient(connection);
    std::lock_guard<std::mutex> lock(mutex_);
    ::close(connection->fd);
    connection->fd = -1;
    --busy_;
    // The slot goes to the next client in line, if any.
    if (waiting_.empty() || stopping_.load() || busy_ >= settings_.max_connections) {
      connection->done.store(true);
      return;
    }
    ++busy_;
    connection->fd = waiting_.front();
    waiting_.pop_front();
    waiting_count_ = waiting_.size();
  }
}

}  // namespace vellmark::platform
