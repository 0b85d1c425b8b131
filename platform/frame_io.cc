#include "platform/frame_io.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/process.h"
#include "toolkit/util/wipe.h"

namespace vellmark::platform {

namespace {

constexpr std::size_t kChunk = 64u << 10;

enum class Io { Done, Closed, TimedOut };

// Waits until fd is ready for events; false once the deadline has passed.
// A hang-up or an error counts as ready: the next call reports it.
bool WaitReady(int fd, short events, std::uint64_t deadline) {
  for (;;) {
    int wait = -1;
    if (deadline != kNoDeadline) {
      std::uint64_t now = TickCount();
      if (now >= deadline) return false;
      wait = static_cast<int>(std::min<std::uint64_t>(deadline - now, 1u << 30));
    }
    pollfd p{fd, events, 0};
    int rc = ::poll(&p, 1, wait);
    if (rc > 0 || (rc < 0 && errno != EINTR)) return true;
  }
}

// Without a deadline the calls block; with one they never block and wait
// in poll instead, so the deadline holds however the peer behaves.
Io Receive(int fd, char* p, std::size_t n, std::uint64_t deadline) {
  const int flags = deadline == kNoDeadline ? 0 : MSG_DONTWAIT;
  while (n > 0) {
    ssize_t got = ::recv(fd, p, n, flags);
    if (got > 0) {
      p += got;
      n -= static_cast<std::size_t>(got);
    } else if (got == 0) {
      return Io::Closed;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!WaitReady(fd, POLLIN, deadline)) return Io::TimedOut;
    } else if (errno != EINTR) {
      return Io::Closed;
    }
  }
  return Io::Done;
}

Io Send(int fd, const char* p, std::size_t n, std::uint64_t deadline) {
  const int flags = MSG_NOSIGNAL | (deadline == kNoDeadline ? 0 : MSG_DONTWAIT);
  while (n > 0) {
    ssize_t put = ::send(fd, p, n, flags);
    if (put > 0) {
      p += put;
      n -= static_cast<std::size_t>(put);
    } else if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!WaitReady(fd, POLLOUT, deadline)) return Io::TimedOut;
    } else if (put == 0 || errno != EINTR) {
      return Io::Closed;
    }
  }
  return Io::Done;
}

FrameStatus Status(Io io) {
  return io == Io::TimedOut ? FrameStatus::TimedOut : FrameStatus::Closed;
}

// Reads and drops n bytes.
Io Skip(int fd, std::uint64_t n, std::uint64_t deadline) {
  char sink[16384];
  while (n > 0) {
    std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(n, sizeof sink));
    if (Io io = Receive(fd, sink, piece, deadline); io != Io::Done) return io;
    n -= piece;
  }
  return Io::Done;
}

// What a frame has taken from the shared budget, given back when it ends.
class Charge {
 public:
  explicit Charge(PendingBytes* pending) : pending_(pending) {}
  Charge(const Charge&) = delete;
  Charge& operator=(const Charge&) = delete;
  ~Charge() {
    if (pending_ != nullptr) pending_->Give(taken_);
  }
  // Covers a buffer of capacity bytes; false when the budget is spent.
  bool Cover(std::size_t capacity) {
    if (pending_ == nullptr || capacity <= PendingBytes::kFreeBytes) return true;
    std::uint64_t needed = capacity - PendingBytes::kFreeBytes;
    if (needed <= taken_) return true;
    if (!pending_->TryTake(needed - taken_)) return false;
    taken_ = needed;
    return true;
  }

 private:
  PendingBytes* pending_;
  std::uint64_t taken_ = 0;
};

// Gives payload room for `needed` bytes, at most doubling, never beyond
// `limit`; the old buffer is wiped.
bool Grow(std::string& payload, std::size_t needed, std::size_t limit, Charge& charge) {
  if (needed <= payload.capacity()) return true;
  std::size_t capacity = std::min(limit, std::max(needed, 2 * payload.capacity()));
  if (!charge.Cover(capacity)) return false;
  std::string bigger;
  bigger.reserve(capacity);
  bigger.assign(payload);
  halvex::WipeString(payload);
  payload.swap(bigger);
  return true;
}

// Wipes the last payload; a large buffer is released rather than kept for
// the next frame.
void Reset(std::string& payload) {
  if (!payload.empty()) halvex::WipeString(payload);  // an emptied one was wiped before
  if (payload.capacity() > kChunk) std::string().swap(payload);
}

}  // namespace

bool PendingBytes::TryTake(std::uint64_t bytes) {
  std::uint64_t used = used_.load();
  do {
    if (used + bytes > limit_) return false;
  } while (!used_.compare_exchange_weak(used, used + bytes));
  return true;
}

bool ReadExact(int fd, void* buffer, std::size_t n, std::uint64_t deadline) {
  return Receive(fd, static_cast<char*>(buffer), n, deadline) == Io::Done;
}

bool WriteExact(int fd, const void* buffer, std::size_t n, std::uint64_t deadline) {
  return Send(fd, static_cast<const char*>(buffer), n, deadline) == Io::Done;
}

FrameStatus ReadFrame(int fd, const FrameLimits& limits, std::string& payload,
                      std::uint32_t& declared_size) {
  return ReadFrame(fd, limits, nullptr, 0, payload, declared_size);
}

FrameStatus ReadFrame(int fd, const FrameLimits& limits, const unsigned char* header_start,
                      std::size_t header_have, std::string& payload, std::uint32_t& declared_size) {
  Reset(payload);
  unsigned char header[4];
  header_have = std::min(header_have, sizeof header);
  if (header_have > 0) std::copy(header_start, header_start + header_have, header);
  if (Io io = Receive(fd, reinterpret_cast<char*>(header) + header_have,
                      sizeof header - header_have, limits.deadline);
      io != Io::Done) {
    return Status(io);
  }
  declared_size =
      static_cast<std::uint32_t>(header[0]) | (static_cast<std::uint32_t>(header[1]) << 8) |
      (static_cast<std::uint32_t>(header[2]) << 16) | (static_cast<std::uint32_t>(header[3]) << 24);
  if (declared_size > limits.max_payload) {
    Io io = Skip(fd, declared_size, limits.deadline);
    return io == Io::Done ? FrameStatus::TooLarge : Status(io);
  }
  Charge charge(limits.pending);
  std::size_t got = 0;
  while (got < declared_size) {
    std::size_t piece = std::min<std::size_t>(declared_size - got, kChunk);
    if (!Grow(payload, got + piece, declared_size, charge)) {
      Reset(payload);
      Io io = Skip(fd, declared_size - got, limits.deadline);
      return io == Io::Done ? FrameStatus::OverBudget : Status(io);
    }
    payload.resize(got + piece);
    if (Io io = Receive(fd, payload.data() + got, piece, limits.deadline); io != Io::Done) {
      Reset(payload);
      return Status(io);
    }
    got += piece;
  }
  return FrameStatus::Ok;
}

FrameStatus ReadFrame(int fd, std::uint32_t max_payload, std::string& payload,
                      std::uint32_t& declared_size) {
  return ReadFrame(fd, FrameLimits{max_payload, kNoDeadline, nullptr}, payload, declared_size);
}

bool WriteFrame(int fd, std::string_view payload, std::uint64_t deadline) {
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
    return WriteExact(fd, buffer, payload.size() + 4, deadline);
  }
  return WriteExact(fd, header, sizeof header, deadline) &&
         WriteExact(fd, payload.data(), payload.size(), deadline);
}

}  // namespace vellmark::platform
