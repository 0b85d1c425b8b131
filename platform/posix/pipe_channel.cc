#include "platform/pipe_channel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/frame_io.h"
#include "platform/remote_exception.h"
#include "toolkit/util/wipe.h"

namespace vellmark::platform {

namespace {

// Between tries while the server is busy.
constexpr std::uint64_t kRetryMs = 50;

void PauseUntil(std::uint64_t deadline, std::uint64_t at_most) {
  std::uint64_t now = TickCount();
  if (now < deadline) SleepMs(static_cast<std::uint32_t>(std::min(deadline - now, at_most)));
}

}  // namespace

PipeChannel::PipeChannel(std::string socket_path) : path_(std::move(socket_path)) {}

PipeChannel::~PipeChannel() { Close(); }

void PipeChannel::Close() {
  reader_.reset();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

int PipeChannel::Connect(std::uint64_t deadline) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path_.size() >= sizeof addr.sun_path) {
    throw EChannelError("Socket path too long: \"" + path_ + "\"");
  }
  std::memcpy(addr.sun_path, path_.c_str(), path_.size() + 1);
  for (;;) {
    // Non-blocking, so a full backlog gives EAGAIN instead of a connect
    // that waits for ever.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) throw EChannelError(std::string("socket: ") + std::strerror(errno));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      return fd;
    }
    int err = errno;
    ::close(fd);
    if (err != EAGAIN && err != EINTR) {
      throw EChannelError("No server listens on \"" + path_ + "\": " + std::strerror(err));
    }
    if (TickCount() >= deadline) return -1;
    PauseUntil(deadline, kRetryMs);
  }
}

void PipeChannel::Open() {
  if (fd_ >= 0) return;
  const std::uint64_t deadline = TickCount() + busy_timeout_ms_;
  for (;;) {
    int fd = Connect(deadline);
    if (fd < 0) throw EPipeBusy();
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) {
      ::close(fd);
      throw EChannelError("The server on \"" + path_ + "\" does not run as this user");
    }
    // The server sends 'R' once a connection slot is ours, or 'B' when it
    // has no room even to let us wait.
    char greeting = 0;
    bool got = ReadExact(fd, &greeting, 1, deadline);
    if (got && greeting == 'R') {
      fd_ = fd;
      reader_.emplace(fd);
      server_ = IdentifyProcess(cred.pid);
      return;
    }
    ::close(fd);
    bool busy = got && greeting == 'B';
    if (busy && TickCount() < deadline) {
      PauseUntil(deadline, kRetryMs);
      continue;
    }
    if (busy || (!got && TickCount() >= deadline)) throw EPipeBusy();
    throw EChannelError("The server on \"" + path_ + "\" " +
                        (got ? "does not speak this protocol" : "closed the connection"));
  }
}

bool PipeChannel::PeerClosed() const {
  if (fd_ < 0) return false;
  // The server never speaks first, so anything readable between calls is
  // its hang-up.
  pollfd p{fd_, POLLIN | POLLRDHUP, 0};
  return ::poll(&p, 1, 0) > 0;
}

Message PipeChannel::Call(const Message& request) {
  if (fd_ < 0) throw EChannelError("The channel is not open");
  std::string frame = EncodeMessage(request, kFrameHeaderSize);
  bool sent = WriteFramed(fd_, frame);
  halvex::WipeString(frame);  // a request may carry seed bytes
  if (!sent) {
    // The server acts only on whole requests, and this one did not reach
    // it whole.
    Close();
    throw ERequestNotDelivered();
  }
  std::uint32_t declared = 0;
  std::string_view answer;
  FrameStatus status = reader_->Read(FrameLimits{max_frame_}, answer_, answer, declared);
  if (status == FrameStatus::Reset) {
    // Closed with bytes of the request unread: it was never served.
    Close();
    throw ERequestNotDelivered();
  }
  if (status != FrameStatus::Ok) {
    Close();
    throw EChannelError(status == FrameStatus::TooLarge ? "Response exceeds the size limit"
                                                        : "Connection to the server lost");
  }
  Message response;
  try {
    response = DecodeMessage(answer);
  } catch (...) {
    Forget();
    throw;
  }
  Forget();  // an answer may carry a seed
  // The server never speaks out of turn; bytes after the answer mean the
  // connection is not to be used again.
  if (reader_->Buffered() > 0) Close();
  return response;
}

void PipeChannel::Forget() {
  reader_->Done();
  WipePayload(answer_);
  if (answer_.capacity() > FrameReader::kReadAhead) std::string().swap(answer_);
}

}  // namespace vellmark::platform
