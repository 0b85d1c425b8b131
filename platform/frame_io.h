// Frames on a stream socket: a 32-bit little-endian length, then that many
// bytes of payload (one encoded Message). Used by both ends of the pipe.
//
// A reader never trusts the declared length: the payload grows only as
// its bytes arrive, a frame over the limit is skipped in small pieces, and
// a server may give every frame a deadline and share one budget for the
// bytes of frames still arriving, so clients that announce large frames
// and send little cannot make it hold much memory.
#pragma once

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
};

struct FrameLimits {
  std::uint32_t max_payload = kDefaultMaxFrame;
  std::uint64_t deadline = kNoDeadline;  // for the whole frame
  PendingBytes* pending = nullptr;       // none: no shared budget
};

// Reads one frame. A frame over the limit (or over the budget) is read and
// discarded in small pieces so memory stays bounded and the stream stays
// in step. declared_size gets the frame's declared length. Replaced
// buffers are wiped, since a payload may carry seed material.
FrameStatus ReadFrame(int fd, const FrameLimits& limits, std::string& payload,
                      std::uint32_t& declared_size);
FrameStatus ReadFrame(int fd, std::uint32_t max_payload, std::string& payload,
                      std::uint32_t& declared_size);
// The same, for a frame whose first header_have bytes (at most 4) were
// read already (into header_start) by whoever waited for it.
FrameStatus ReadFrame(int fd, const FrameLimits& limits, const unsigned char* header_start,
                      std::size_t header_have, std::string& payload, std::uint32_t& declared_size);

// Writes one frame; false when the connection is gone or the peer has not
// taken it all by the deadline.
bool WriteFrame(int fd, std::string_view payload, std::uint64_t deadline = kNoDeadline);

// Reads or writes exactly n bytes; false on end of stream, error or
// deadline.
bool ReadExact(int fd, void* buffer, std::size_t n, std::uint64_t deadline = kNoDeadline);
bool WriteExact(int fd, const void* buffer, std::size_t n, std::uint64_t deadline = kNoDeadline);

}  // namespace vellmark::platform
