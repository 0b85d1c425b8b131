// Frames on a stream socket: a 32-bit little-endian length, then that many
// bytes of payload (one encoded Message). Used by both ends of the pipe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vellmark::platform {

// The default largest payload accepted (64 MiB).
constexpr std::uint32_t kDefaultMaxFrame = 64u << 20;

enum class FrameStatus {
  Ok,        // payload holds the frame
  Closed,    // the peer closed the connection (cleanly or mid-frame)
  TooLarge,  // the frame was longer than the limit; its bytes were skipped
};

// Reads one frame; a frame over max_payload is read and discarded in small
// pieces so memory stays bounded and the stream stays in step.
// declared_size gets the frame's declared length.
FrameStatus ReadFrame(int fd, std::uint32_t max_payload, std::string& payload,
                      std::uint32_t& declared_size);

// Writes one frame; false when the connection is gone.
bool WriteFrame(int fd, std::string_view payload);

// Reads or writes exactly n bytes; false on end of stream or error.
bool ReadExact(int fd, void* buffer, std::size_t n);
bool WriteExact(int fd, const void* buffer, std::size_t n);

}  // namespace vellmark::platform
