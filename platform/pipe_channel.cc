/*
 * Connects to a Unix domain stream socket and exchanges one framed request and response at a time.
 * Open checks the peer's user id and waits for a greeting byte before it stores the descriptor in
 * fd_, so a failed Open leaves the channel closed. Call uses that descriptor for one write and one
 * read; if either fails it closes the channel, and Open must run again before the next Call.
 */
#include "platform/pipe_channel.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/frame_io.h"
#include "platform/process.h"
#include "platform/remote_exception.h"

namespace vellmark::platform {

PipeChannel::PipeChannel(std::string socket_path) : path_(std::move(socket_path)) {}

PipeChannel::~PipeChannel() { Close(); }

void PipeChannel::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void PipeChannel::Open() {
  if (fd_ >= 0) return;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The terminating zero must fit as well: with Linux's 108-byte sun_path, the longest path
  // accepted is 107 bytes.
  if (path_.size() >= sizeof addr.sun_path) {
    throw EChannelError("Socket path too long: \"" + path_ + "\"");
  }
  std::memcpy(addr.sun_path, path_.c_str(), path_.size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw EChannelError(std::string("socket: ") + std::strerror(errno));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    // Kept because close may overwrite errno before the message is built.
    int err = errno;
    ::close(fd);
    throw EChannelError("No server listens on \"" + path_ + "\": " + std::strerror(err));
  }
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) {
    ::close(fd);
    throw EChannelError("The server on \"" + path_ + "\" does not run as this user");
  }
  // The server sends one byte once a connection slot is ours.
  std::uint64_t deadline = TickCount() + busy_timeout_ms_;
  for (;;) {
    std::uint64_t now = TickCount();
    // Worked out anew on each pass, so interrupted polls do not lengthen the total wait.
    int wait = now >= deadline ? 0 : static_cast<int>(deadline - now);
    pollfd p{fd, POLLIN, 0};
    int rc = ::poll(&p, 1, wait);
    if (rc < 0 && errno == EINTR) continue;
    char greeting = 0;
    // A timeout, a hang-up and any byte other than 'R' all end in EPipeBusy.
    if (rc == 1 && ReadExact(fd, &greeting, 1) && greeting == 'R') break;
    ::close(fd);
    throw EPipeBusy();
  }
  fd_ = fd;
}

Message PipeChannel::Call(const Message& request) {
  if (fd_ < 0) throw EChannelError("The channel is not open");
  std::string payload = EncodeMessage(request);
  if (!WriteFrame(fd_, payload)) {
    Close();
    throw EChannelError("Connection to the server lost");
  }
  std::uint32_t declared = 0;
  FrameStatus status = ReadFrame(fd_, max_frame_, payload, declared);
  if (status != FrameStatus::Ok) {
    Close();
    throw EChannelError(status == FrameStatus::TooLarge ? "Response exceeds the size limit"
                                                        : "Connection to the server lost");
  }
  return DecodeMessage(payload);
}

}  // namespace vellmark::platform
