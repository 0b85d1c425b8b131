#include "platform/frame_io.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/process.h"
#include "toolkit/util/wipe.h"

namespace vellmark::platform {

namespace {

constexpr std::size_t kChunk = 64u << 10;

enum class Io { Done, Closed, TimedOut, Reset };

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

// Receives between 1 and n bytes (got says how many). Without a deadline
// the call blocks; with one it never blocks and waits in poll instead, so
// the deadline holds however the peer behaves. Reset: the peer closed the
// connection with bytes of ours still unread.
Io ReceiveSome(int fd, char* p, std::size_t n, std::uint64_t deadline, std::size_t& got) {
  const int flags = deadline == kNoDeadline ? 0 : MSG_DONTWAIT;
  for (;;) {
    ssize_t rc = ::recv(fd, p, n, flags);
    if (rc > 0) {
      got = static_cast<std::size_t>(rc);
      return Io::Done;
    }
    if (rc == 0) return Io::Closed;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!WaitReady(fd, POLLIN, deadline)) return Io::TimedOut;
    } else if (errno == ECONNRESET) {
      return Io::Reset;
    } else if (errno != EINTR) {
      return Io::Closed;
    }
  }
}

// Receives exactly n bytes.
Io Receive(int fd, char* p, std::size_t n, std::uint64_t deadline) {
  while (n > 0) {
    std::size_t got = 0;
    if (Io io = ReceiveSome(fd, p, n, deadline, got); io != Io::Done) return io;
    p += got;
    n -= got;
  }
  return Io::Done;
}

// Sends every byte of the pieces, in order, in as few calls as the socket
// allows (one, when it has room). A single piece goes by send, which costs
// less than sendmsg.
Io Send(int fd, iovec* pieces, std::size_t count, std::uint64_t deadline) {
  const int flags = MSG_NOSIGNAL | (deadline == kNoDeadline ? 0 : MSG_DONTWAIT);
  while (count > 0) {
    if (pieces->iov_len == 0) {
      ++pieces;
      --count;
      continue;
    }
    ssize_t put;
    if (count == 1) {
      put = ::send(fd, pieces->iov_base, pieces->iov_len, flags);
    } else {
      msghdr message{};
      message.msg_iov = pieces;
      message.msg_iovlen = count;
      put = ::sendmsg(fd, &message, flags);
    }
    if (put > 0) {
      auto left = static_cast<std::size_t>(put);
      for (; count > 0 && left >= pieces->iov_len; ++pieces, --count) left -= pieces->iov_len;
      if (left > 0) {
        pieces->iov_base = static_cast<char*>(pieces->iov_base) + left;
        pieces->iov_len -= left;
      }
    } else if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!WaitReady(fd, POLLOUT, deadline)) return Io::TimedOut;
    } else if (put == 0 || errno != EINTR) {
      return Io::Closed;
    }
  }
  return Io::Done;
}

// A reset counts as such only before any byte of the frame came.
FrameStatus Status(Io io, bool frame_begun = true) {
  if (io == Io::TimedOut) return FrameStatus::TimedOut;
  return io == Io::Reset && !frame_begun ? FrameStatus::Reset : FrameStatus::Closed;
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

std::uint32_t DeclaredSize(const char* header) {
  std::uint32_t n = 0;
  for (int i = 3; i >= 0; --i) n = (n << 8) | static_cast<unsigned char>(header[i]);
  return n;
}

// Reads the payload of a frame of `declared` bytes whose first bytes are
// at hand already (`have`, read ahead with the header); the rest comes
// from the socket, no byte beyond the frame.
FrameStatus ReadPayload(int fd, const FrameLimits& limits, std::uint32_t declared,
                        std::string_view have, std::string& payload) {
  if (declared > limits.max_payload) {
    Io io = Skip(fd, declared - have.size(), limits.deadline);
    return io == Io::Done ? FrameStatus::TooLarge : Status(io);
  }
  Charge charge(limits.pending);
  std::size_t got = 0;
  while (got < declared) {
    std::size_t piece =
        got < have.size() ? have.size() : std::min<std::size_t>(declared - got, kChunk);
    if (!Grow(payload, got + piece, declared, charge)) {
      Reset(payload);
      Io io = Skip(fd, declared - std::max(got, have.size()), limits.deadline);
      return io == Io::Done ? FrameStatus::OverBudget : Status(io);
    }
    if (got < have.size()) {
      payload.assign(have);
    } else {
      payload.resize(got + piece);
      if (Io io = Receive(fd, payload.data() + got, piece, limits.deadline); io != Io::Done) {
        Reset(payload);
        return Status(io);
      }
    }
    got += piece;
  }
  return FrameStatus::Ok;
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
  iovec piece{const_cast<void*>(buffer), n};
  return Send(fd, &piece, 1, deadline) == Io::Done;
}

FrameStatus ReadFrame(int fd, const FrameLimits& limits, std::string& payload,
                      std::uint32_t& declared_size) {
  Reset(payload);
  char header[4];
  std::size_t have = 0;
  while (have < sizeof header) {
    std::size_t got = 0;
    if (Io io = ReceiveSome(fd, header + have, sizeof header - have, limits.deadline, got);
        io != Io::Done) {
      return Status(io, have > 0);
    }
    have += got;
  }
  declared_size = DeclaredSize(header);
  return ReadPayload(fd, limits, declared_size, {}, payload);
}

FrameStatus ReadFrame(int fd, std::uint32_t max_payload, std::string& payload,
                      std::uint32_t& declared_size) {
  return ReadFrame(fd, FrameLimits{max_payload, kNoDeadline, nullptr}, payload, declared_size);
}

void WipePayload(std::string& payload) noexcept {
  halvex::WipeMemory(payload.data(), static_cast<std::ptrdiff_t>(payload.size()));
  payload.clear();
}

FrameReader::Fill FrameReader::Receive(bool wait) {
  if (begin_ == end_) begin_ = end_ = 0;
  if (end_ == buffer_.size()) return Fill::Data;  // full: a frame to read first
  ssize_t got = ::recv(fd_, buffer_.data() + end_, buffer_.size() - end_, wait ? 0 : MSG_DONTWAIT);
  if (got > 0) {
    end_ += static_cast<std::size_t>(got);
    return Fill::Data;
  }
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return Fill::NoData;
  return Fill::Closed;
}

void FrameReader::Consume(std::size_t n) {
  halvex::WipeMemory(buffer_.data() + begin_, static_cast<std::ptrdiff_t>(n));
  begin_ += n;
  if (begin_ == end_) begin_ = end_ = 0;
}

void FrameReader::Done() {
  Consume(given_);
  given_ = 0;
}

void FrameReader::Discard() {
  Done();
  Consume(Buffered());
}

FrameStatus FrameReader::Read(const FrameLimits& limits, std::string& payload,
                              std::string_view& frame, std::uint32_t& declared_size) {
  Done();
  Reset(payload);
  frame = {};
  while (Buffered() < 4) {
    if (begin_ > 0) {  // the start of a header at the end of the buffer
      std::copy(buffer_.begin() + begin_, buffer_.begin() + end_, buffer_.begin());
      halvex::WipeMemory(buffer_.data() + Buffered(), static_cast<std::ptrdiff_t>(begin_));
      end_ -= begin_;
      begin_ = 0;
    }
    std::size_t got = 0;
    if (Io io =
            ReceiveSome(fd_, buffer_.data() + end_, buffer_.size() - end_, limits.deadline, got);
        io != Io::Done) {
      return Status(io, Buffered() > 0);
    }
    end_ += got;
  }
  declared_size = DeclaredSize(buffer_.data() + begin_);
  Consume(4);
  if (declared_size <= Buffered() && declared_size <= limits.max_payload) {
    frame = std::string_view(buffer_.data() + begin_, declared_size);
    given_ = declared_size;
    return FrameStatus::Ok;
  }
  std::size_t here = std::min<std::size_t>(Buffered(), declared_size);
  FrameStatus status = ReadPayload(fd_, limits, declared_size,
                                   std::string_view(buffer_.data() + begin_, here), payload);
  Consume(here);
  if (status == FrameStatus::Ok) frame = payload;
  return status;
}

namespace {

void PutHeader(std::uint32_t n, char* header) {
  for (int i = 0; i < 4; ++i) header[i] = static_cast<char>(n >> (8 * i));
}

}  // namespace

bool WriteFrame(int fd, std::string_view payload, std::uint64_t deadline) {
  if (payload.size() > 0xFFFFFFFFu) return false;
  char header[kFrameHeaderSize];
  PutHeader(static_cast<std::uint32_t>(payload.size()), header);
  // Header and payload leave together, in one call. A frame the peer reads
  // in one receive is copied into one buffer: a plain send of one buffer
  // costs the kernel less than a gathering one.
  if (payload.size() <= FrameReader::kReadAhead - sizeof header) {
    std::array<char, FrameReader::kReadAhead> frame;
    std::copy(header, header + sizeof header, frame.begin());
    std::copy(payload.begin(), payload.end(), frame.begin() + sizeof header);
    iovec piece{frame.data(), sizeof header + payload.size()};
    Io io = Send(fd, &piece, 1, deadline);
    halvex::WipeMemory(frame.data(), static_cast<std::ptrdiff_t>(piece.iov_len));
    return io == Io::Done;
  }
  iovec pieces[2] = {{header, sizeof header}, {const_cast<char*>(payload.data()), payload.size()}};
  return Send(fd, pieces, 2, deadline) == Io::Done;
}

bool WriteFramed(int fd, std::string& frame, std::uint64_t deadline) {
  if (frame.size() < kFrameHeaderSize || frame.size() - kFrameHeaderSize > 0xFFFFFFFFu) {
    return false;
  }
  PutHeader(static_cast<std::uint32_t>(frame.size() - kFrameHeaderSize), frame.data());
  iovec piece{frame.data(), frame.size()};
  return Send(fd, &piece, 1, deadline) == Io::Done;
}

}  // namespace vellmark::platform
