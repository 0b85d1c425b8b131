// Frames read under a deadline and a shared budget: the declared length
// is never trusted, and a refused frame leaves the stream in step.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "platform/frame_io.h"
#include "platform/process.h"

namespace vellmark::platform {
namespace {

class SocketPair {
 public:
  SocketPair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0); }
  ~SocketPair() {
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  int Reader() const { return fds_[0]; }
  int Writer() const { return fds_[1]; }

 private:
  int fds_[2] = {-1, -1};
};

std::string Header(std::uint32_t length) {
  std::string h(4, '\0');
  for (int i = 0; i < 4; ++i) h[i] = static_cast<char>(length >> (8 * i));
  return h;
}

TEST(FrameIo, AnnouncedLengthIsNotHeldBeforeItsBytesArrive) {
  SocketPair pair;
  std::string sent = Header(48u << 20) + std::string(1000, 'x');  // 48 MiB announced
  ASSERT_TRUE(WriteExact(pair.Writer(), sent.data(), sent.size()));
  std::string payload;
  std::uint32_t declared = 0;
  FrameLimits limits{64u << 20, TickCount() + 200, nullptr};
  EXPECT_EQ(ReadFrame(pair.Reader(), limits, payload, declared), FrameStatus::TimedOut);
  EXPECT_EQ(declared, 48u << 20);
  EXPECT_LT(payload.capacity(), 1u << 20);
}

TEST(FrameIo, FrameBeyondTheSharedBudgetIsSkippedAndTheNextOneRead) {
  SocketPair pair;
  PendingBytes pending(256u << 10);
  ASSERT_TRUE(pending.TryTake(200u << 10));  // other connections hold most of it
  const std::string big(300u << 10, 'b'), small = "next frame";
  std::thread writer([&] {
    WriteFrame(pair.Writer(), big);
    WriteFrame(pair.Writer(), small);
  });
  std::string payload;
  std::uint32_t declared = 0;
  FrameLimits limits{1u << 20, kNoDeadline, &pending};
  EXPECT_EQ(ReadFrame(pair.Reader(), limits, payload, declared), FrameStatus::OverBudget);
  EXPECT_EQ(declared, big.size());
  EXPECT_EQ(pending.InUse(), 200u << 10);  // nothing kept from the refused frame
  EXPECT_EQ(ReadFrame(pair.Reader(), limits, payload, declared), FrameStatus::Ok);
  EXPECT_EQ(payload, small);
  writer.join();
  // With room, a frame beyond the free allowance takes its share and gives
  // it back once complete.
  pending.Give(200u << 10);
  std::thread again([&] { WriteFrame(pair.Writer(), big); });
  EXPECT_EQ(ReadFrame(pair.Reader(), limits, payload, declared), FrameStatus::Ok);
  EXPECT_EQ(payload, big);
  EXPECT_EQ(pending.InUse(), 0u);
  again.join();
}

TEST(FrameIo, WriteToAPeerThatDoesNotReadEndsAtTheDeadline) {
  SocketPair pair;
  const std::string frame(8u << 20, 'w');  // far more than the socket buffers
  EXPECT_FALSE(WriteFrame(pair.Writer(), frame, TickCount() + 200));
}

TEST(FrameIo, OverLimitAndClosedStreams) {
  SocketPair pair;
  std::string payload;
  std::uint32_t declared = 0;
  std::thread writer([&] {
    WriteFrame(pair.Writer(), std::string(5000, 'z'));
    std::string partial = Header(100) + "only ten b";
    WriteExact(pair.Writer(), partial.data(), partial.size());
    ::shutdown(pair.Writer(), SHUT_WR);
  });
  EXPECT_EQ(ReadFrame(pair.Reader(), 4096, payload, declared), FrameStatus::TooLarge);
  EXPECT_EQ(declared, 5000u);
  EXPECT_EQ(ReadFrame(pair.Reader(), 4096, payload, declared), FrameStatus::Closed);
  writer.join();
}

}  // namespace
}  // namespace vellmark::platform
