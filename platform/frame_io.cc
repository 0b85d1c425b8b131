#include "platform/frame_io.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace vellmark::platform {

bool ReadExact(int fd, void* buffer, std::size_t n) {
  auto* p = static_cast<char*>(buffer);
  while (n > 0) {
    ssize_t got = ::recv(fd, p, n, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

bool WriteExact(int fd, const void* buffer, std::size_t n) {
  const auto* p = static_cast<const char*>(buffer);
  while (n > 0) {
    ssize_t put = ::send(fd, p, n, MSG_NOSIGNAL);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    p += put;
    n -= static_cast<std::size_t>(put);
  }
  return true;
}

FrameStatus ReadFrame(int fd, std::uint32_t max_payload, std::string& payload,
                      std::uint32_t& declared_size) {
  unsigned char header[4];
  if (!ReadExact(fd, header, sizeof header)) return FrameStatus::Closed;
  declared_size =
      static_cast<std::uint32_t>(header[0]) | (static_cast<std::uint32_t>(header[1]) << 8) |
      (static_cast<std::uint32_t>(header[2]) << 16) | (static_cast<std::uint32_t>(header[3]) << 24);
  if (declared_size > max_payload) {
    char sink[16384];
    std::uint32_t left = declared_size;
    while (left > 0) {
      std::size_t n = left < sizeof sink ? left : sizeof sink;
      if (!ReadExact(fd, sink, n)) return FrameStatus::Closed;
      left -= static_cast<std::uint32_t>(n);
    }
    return FrameStatus::TooLarge;
  }
  payload.resize(declared_size);
  if (declared_size > 0 && !ReadExact(fd, payload.data(), declared_size)) {
    return FrameStatus::Closed;
  }
  return FrameStatus::Ok;
}

bool WriteFrame(int fd, std::string_view payload) {
  if (payload.size() > 0xFFFFFFFFu) return false;
  auto n = static_cast<std::uint32_t>(payload.size());
  unsigned char header[4] = {static_cast<unsigned char>(n), static_cast<unsigned char>(n >> 8),
                             static_cast<unsigned char>(n >> 16),
                             static_cast<unsigned char>(n >> 24)};
  // One write for small frames keeps a round trip to one segment each way.
  if (payload.size() <= 4096) {
    char buffer[4100];
    std::copy(header, header + 4, buffer);
    std::copy(payload.begin(), payload.end(), buffer + 4);
    return WriteExact(fd, buffer, payload.size() + 4);
  }
  return WriteExact(fd, header, sizeof header) && WriteExact(fd, payload.data(), payload.size());
}

}  // namespace vellmark::platform
