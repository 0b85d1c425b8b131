// Fuzzes the server's frame reader (the read-ahead one) over a socket: any
// byte stream reads as frames that hold exactly their declared bytes,
// frames over the limit or the budget skipped, until the stream ends; the
// shared budget is given back whole after every frame.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/frame_io.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vellmark::platform;
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) std::abort();
  std::thread writer([&] {
    WriteExact(fds[1], data, size);  // fails only when the reader stopped early
    ::shutdown(fds[1], SHUT_WR);
  });
  PendingBytes pending(16u << 10);  // frames past 64 KiB + 16 KiB are refused
  FrameLimits limits{128u << 10, kNoDeadline, &pending};
  std::string payload;
  FrameReader reader(fds[0]);
  for (;;) {
    std::uint32_t declared = 0;
    std::string_view frame;
    FrameStatus status = reader.Read(limits, payload, frame, declared);
    if (pending.InUse() != 0) std::abort();
    if (status == FrameStatus::Closed) break;
    if (status == FrameStatus::Reset) std::abort();  // nothing was sent to the writer
    if (status == FrameStatus::Ok && frame.size() != declared) std::abort();
    if (status != FrameStatus::Ok && !frame.empty()) std::abort();
    reader.Done();
    if (status == FrameStatus::TooLarge && declared <= limits.max_payload) std::abort();
    if (status == FrameStatus::TimedOut) std::abort();
  }
  ::close(fds[0]);
  writer.join();
  ::close(fds[1]);
  return 0;
}
