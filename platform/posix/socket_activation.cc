/*
 * Takes over a listening socket that systemd opened before starting this process.
 * TakeHandedListeningSocket reads the LISTEN_ variables, removes them, and returns -1 when nothing
 * was meant for this process. Anything handed over that is not the one expected socket raises
 * EHandedSocket with the reason found by Mismatch.
 */
#include "platform/socket_activation.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace vellmark::platform {

namespace {

constexpr int kFirstHandedDescriptor = 3;  // SD_LISTEN_FDS_START

// A decimal number with nothing else in it.
std::optional<unsigned long> Number(const char* text) {
  // strtoul would accept leading spaces and a sign, so the first character must be a digit.
  if (text == nullptr || *text < '0' || *text > '9') return std::nullopt;
  char* end = nullptr;
  unsigned long n = std::strtoul(text, &end, 10);
  if (*end != '\0') return std::nullopt;
  return n;
}

int SocketOption(int fd, int option) {
  int value = -1;
  socklen_t length = sizeof value;
  if (::getsockopt(fd, SOL_SOCKET, option, &value, &length) != 0) return -1;
  return value;
}

// Why fd is not a listening Unix stream socket bound to path; empty when
// it is.
std::string Mismatch(int fd, const std::string& path) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return "is not open";
  if (!S_ISSOCK(st.st_mode)) return "is not a socket";
  if (SocketOption(fd, SO_DOMAIN) != AF_UNIX) return "is not a Unix socket";
  if (SocketOption(fd, SO_TYPE) != SOCK_STREAM) return "is not a stream socket";
  if (SocketOption(fd, SO_ACCEPTCONN) != 1) return "is not listening";
  sockaddr_un address{};
  socklen_t length = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return "has no address";
  }
  // The returned length counts the family field too. For "/run/x" it is 2 + 6 + 1 = 9, which
  // leaves 7, and strnlen then drops the final NUL.
  std::size_t name_length =
      length > offsetof(sockaddr_un, sun_path) ? length - offsetof(sockaddr_un, sun_path) : 0;
  std::string bound(address.sun_path, ::strnlen(address.sun_path, name_length));
  // No name at all means an unbound socket, and a leading NUL an abstract address; neither has a
  // file.
  if (name_length == 0 || address.sun_path[0] == '\0') return "is not bound to a file";
  // Compared as text, so another spelling of the same file is refused.
  if (bound != path) return "is bound to \"" + bound + "\"";
  return {};
}

}  // namespace

int TakeHandedListeningSocket(const std::string& path) {
  // Both are read before the variables are removed. The removal comes ahead of every check, so
  // child processes do not inherit them and a second call returns -1.
  auto pid = Number(std::getenv("LISTEN_PID"));
  auto count = Number(std::getenv("LISTEN_FDS"));
  ::unsetenv("LISTEN_PID");
  ::unsetenv("LISTEN_FDS");
  ::unsetenv("LISTEN_FDNAMES");
  // The variables may have been inherited from a parent they were meant for; the process id tells.
  if (!pid || !count || *count == 0 || *pid != static_cast<unsigned long>(::getpid())) return -1;
  const std::string expected = "a listening Unix stream socket bound to \"" + path + "\"";
  if (*count != 1) {
    throw EHandedSocket("systemd handed over " + std::to_string(*count) +
                        " descriptors (LISTEN_FDS); the socket unit must hand over one, " +
                        expected);
  }
  int fd = kFirstHandedDescriptor;
  if (std::string why = Mismatch(fd, path); !why.empty()) {
    throw EHandedSocket("The socket systemd handed over (descriptor 3, LISTEN_FDS) " + why +
                        "; expected " + expected);
  }
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  return fd;
}

}  // namespace vellmark::platform
