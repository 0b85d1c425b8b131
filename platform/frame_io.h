// Frames on a stream socket: a 32-bit little-endian length, then that many
// bytes of payload (one encoded Message). Used by both ends of the pipe.
//
// A reader never trusts the declared length: the payload grows only as
// its bytes arrive, a frame over the limit is skipped in small pieces, and
// a server may give every frame a deadline and share one budget for the
// bytes of frames still arriving, so clients that announce large frames
// and send little cannot make it hold much memory.
//
// The two ends of a connection read with a FrameReader, which takes
// whatever has arrived in one receive: a frame of a few KiB costs one
// system call to read, and one to write.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace vellmark::platform {

// The default largest payload accepted (64 MiB).
constexpr std::uint32_t kDefaultMaxFrame = 64u << 20;
// A deadline (platform TickCount() milliseconds) that never comes.
constexpr std::uint64_t kNoDeadline = ~std::uint64_t{0};

// Bytes held for frames that are still arriving, shared by all connections
// of a server. The first kFreeBytes of each frame are not counted, so
// ordinary requests never wait on it; beyond them a frame takes what it
// holds from the budget and gives it back once complete.
class PendingBytes {
 public:
  static constexpr std::size_t kFreeBytes = 64u << 10;
  explicit PendingBytes(std::uint64_t limit) : limit_(limit) {}
  PendingBytes(const PendingBytes&) = delete;
  PendingBytes& operator=(const PendingBytes&) = delete;

  bool TryTake(std::uint64_t bytes);
  void Give(std::uint64_t bytes) { used_.fetch_sub(bytes); }
  std::uint64_t InUse() const { return used_.load(); }
  std::uint64_t Limit() const { return limit_; }

 private:
  const std::uint64_t limit_;
  std::atomic<std::uint64_t> used_{0};
};

enum class FrameStatus {
  Ok,          // payload holds the frame
  Closed,      // the peer closed the connection (cleanly or mid-frame)
  TooLarge,    // the frame was longer than the limit; its bytes were skipped
  OverBudget,  // the shared budget was spent; the frame's bytes were skipped
  TimedOut,    // the frame had not arrived whole by the deadline
  Reset,       // the peer closed the connection before sending any of the
               // frame, leaving unread some of what was sent to it
};

struct FrameLimits {
  std::uint32_t max_payload = kDefaultMaxFrame;
  std::uint64_t deadline = kNoDeadline;  // for the whole frame
  PendingBytes* pending = nullptr;       // none: no shared budget
};

// Reads one frame, taking from the socket no byte beyond it. A frame over
// the limit (or over the budget) is read and discarded in small pieces so
// memory stays bounded and the stream stays in step. declared_size gets
// the frame's declared length. Replaced buffers are wiped, since a payload
// may carry seed material.
FrameStatus ReadFrame(int fd, const FrameLimits& limits, std::string& payload,
                      std::uint32_t& declared_size);
FrameStatus ReadFrame(int fd, std::uint32_t max_payload, std::string& payload,
                      std::uint32_t& declared_size);

// Wipes and empties a payload that the readers below filled. Only its
// bytes are wiped: a reader writes nothing past them, and wipes whatever
// buffer it replaces, so the rest of the capacity holds nothing.
void WipePayload(std::string& payload) noexcept;

// Reads the frames of one connection as ReadFrame does, but asks for as
// many bytes as its read-ahead buffer holds: a frame that fits arrives
// with its header in one receive, and is given where it lies, without a
// copy. Bytes beyond the frame (a peer that sends its next frame early)
// are kept for the next Read. Bytes read are wiped from the buffer.
class FrameReader {
 public:
  static constexpr std::size_t kReadAhead = 8u << 10;
  enum class Fill { Data, Closed, NoData };

  explicit FrameReader(int fd) : fd_(fd) {}
  FrameReader(const FrameReader&) = delete;
  FrameReader& operator=(const FrameReader&) = delete;
  ~FrameReader() { Discard(); }

  // One receive into the buffer's free room: waiting as the socket does
  // (its receive timeout ends the wait with NoData), or not at all. Data
  // when bytes came, Closed at the end of the stream or on an error.
  Fill Receive(bool wait);
  // Bytes received and not yet read as a frame.
  std::size_t Buffered() const { return end_ - begin_; }
  // The next frame: `frame` is its payload, in the read-ahead buffer when
  // it lay whole there, otherwise in `payload`, which then holds it. The
  // view holds until Done() (which wipes a frame in the buffer), the next
  // Read or the reader's end.
  FrameStatus Read(const FrameLimits& limits, std::string& payload, std::string_view& frame,
                   std::uint32_t& declared_size);
  void Done();
  // Drops (and wipes) the buffered bytes.
  void Discard();

 private:
  void Consume(std::size_t n);

  int fd_;
  std::size_t begin_ = 0, end_ = 0;
  std::size_t given_ = 0;  // bytes at begin_ of the frame last given in place
  std::array<char, kReadAhead> buffer_;
};

// Writes one frame, header and payload in one system call where the socket
// takes it; false when the connection is gone or the peer has not taken it
// all by the deadline.
bool WriteFrame(int fd, std::string_view payload, std::uint64_t deadline = kNoDeadline);

// The same for a frame built in place, without a copy: `frame` is
// kFrameHeaderSize bytes of room for the header, then the payload.
constexpr std::size_t kFrameHeaderSize = 4;
bool WriteFramed(int fd, std::string& frame, std::uint64_t deadline = kNoDeadline);

// Reads or writes exactly n bytes; false on end of stream, error or
// deadline.
bool ReadExact(int fd, void* buffer, std::size_t n, std::uint64_t deadline = kNoDeadline);
bool WriteExact(int fd, const void* buffer, std::size_t n, std::uint64_t deadline = kNoDeadline);

}  // namespace vellmark::platform
