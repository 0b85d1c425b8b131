// Frames read under a deadline and a shared budget: the declared length
// is never trusted, and a refused frame leaves the stream in step. Each
// case runs with the exact reader and with the read-ahead one.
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

// Reads the frames of one socket with ReadFrame, or with a FrameReader.
class Frames {
 public:
  Frames(int fd, bool read_ahead) : fd_(fd), read_ahead_(read_ahead), reader_(fd) {}
  FrameStatus Read(const FrameLimits& limits, std::string& payload, std::uint32_t& declared) {
    if (!read_ahead_) return ReadFrame(fd_, limits, payload, declared);
    std::string_view frame;
    FrameStatus status = reader_.Read(limits, payload, frame, declared);
    if (frame.data() != payload.data()) payload.assign(frame);
    reader_.Done();
    return status;
  }
  FrameStatus Read(std::uint32_t max_payload, std::string& payload, std::uint32_t& declared) {
    return Read(FrameLimits{max_payload}, payload, declared);
  }
  std::size_t Buffered() const { return reader_.Buffered(); }

 private:
  int fd_;
  bool read_ahead_;
  FrameReader reader_;
};

class FrameRead : public ::testing::TestWithParam<bool> {
 protected:
  SocketPair pair;
  Frames frames{pair.Reader(), GetParam()};
};

TEST_P(FrameRead, AnnouncedLengthIsNotHeldBeforeItsBytesArrive) {
  std::string sent = Header(48u << 20) + std::string(1000, 'x');  // 48 MiB announced
  ASSERT_TRUE(WriteExact(pair.Writer(), sent.data(), sent.size()));
  std::string payload;
  std::uint32_t declared = 0;
  FrameLimits limits{64u << 20, TickCount() + 200, nullptr};
  EXPECT_EQ(frames.Read(limits, payload, declared), FrameStatus::TimedOut);
  EXPECT_EQ(declared, 48u << 20);
  EXPECT_LT(payload.capacity(), 1u << 20);
}

TEST_P(FrameRead, FrameBeyondTheSharedBudgetIsSkippedAndTheNextOneRead) {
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
  EXPECT_EQ(frames.Read(limits, payload, declared), FrameStatus::OverBudget);
  EXPECT_EQ(declared, big.size());
  EXPECT_EQ(pending.InUse(), 200u << 10);  // nothing kept from the refused frame
  EXPECT_EQ(frames.Read(limits, payload, declared), FrameStatus::Ok);
  EXPECT_EQ(payload, small);
  writer.join();
  // With room, a frame beyond the free allowance takes its share and gives
  // it back once complete.
  pending.Give(200u << 10);
  std::thread again([&] { WriteFrame(pair.Writer(), big); });
  EXPECT_EQ(frames.Read(limits, payload, declared), FrameStatus::Ok);
  EXPECT_EQ(payload, big);
  EXPECT_EQ(pending.InUse(), 0u);
  again.join();
}

TEST(FrameIo, WriteToAPeerThatDoesNotReadEndsAtTheDeadline) {
  SocketPair pair;
  const std::string frame(8u << 20, 'w');  // far more than the socket buffers
  EXPECT_FALSE(WriteFrame(pair.Writer(), frame, TickCount() + 200));
}

TEST_P(FrameRead, OverLimitAndClosedStreams) {
  std::string payload;
  std::uint32_t declared = 0;
  std::thread writer([&] {
    WriteFrame(pair.Writer(), std::string(5000, 'z'));
    std::string partial = Header(100) + "only ten b";
    WriteExact(pair.Writer(), partial.data(), partial.size());
    ::shutdown(pair.Writer(), SHUT_WR);
  });
  EXPECT_EQ(frames.Read(4096, payload, declared), FrameStatus::TooLarge);
  EXPECT_EQ(declared, 5000u);
  EXPECT_EQ(frames.Read(4096, payload, declared), FrameStatus::Closed);
  writer.join();
}

INSTANTIATE_TEST_SUITE_P(Readers, FrameRead, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "ReadAhead" : "Exact"; });

TEST(FrameReader, FramesSentTogetherAreReadOneByOneInStep) {
  SocketPair pair;
  const std::string small = "first", large(3 * FrameReader::kReadAhead, 'L'),
                    refused(FrameReader::kReadAhead / 2, 'R'), last = "last";
  std::thread writer([&] {
    std::string burst = Header(small.size()) + small + Header(refused.size()) + refused +
                        Header(large.size()) + large + Header(0) + Header(last.size()) + last;
    WriteExact(pair.Writer(), burst.data(), burst.size());
    ::shutdown(pair.Writer(), SHUT_WR);
  });
  Frames reader(pair.Reader(), true);
  std::string payload;
  std::uint32_t declared = 0;
  const FrameLimits limits{static_cast<std::uint32_t>(large.size())};
  const FrameLimits strict{static_cast<std::uint32_t>(refused.size() - 1)};
  EXPECT_EQ(reader.Read(limits, payload, declared), FrameStatus::Ok);
  EXPECT_EQ(payload, small);
  EXPECT_EQ(reader.Read(strict, payload, declared), FrameStatus::TooLarge);
  EXPECT_EQ(declared, refused.size());
  EXPECT_EQ(reader.Read(limits, payload, declared), FrameStatus::Ok);
  EXPECT_EQ(payload, large);
  EXPECT_EQ(reader.Read(limits, payload, declared), FrameStatus::Ok);
  EXPECT_EQ(payload, "");
  EXPECT_EQ(reader.Read(limits, payload, declared), FrameStatus::Ok);
  EXPECT_EQ(payload, last);
  EXPECT_EQ(reader.Buffered(), 0u);
  EXPECT_EQ(reader.Read(limits, payload, declared), FrameStatus::Closed);
  writer.join();
}

// A peer that closes without reading what was sent to it resets the
// connection: whoever waits for its answer learns that it never took the
// request. One that read it and closed just ends the stream.
TEST(FrameReader, PeerThatLeavesARequestUnreadResetsTheConnection) {
  for (bool read_first : {false, true}) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    ASSERT_TRUE(WriteFrame(fds[0], "request"));
    if (read_first) {
      std::string request;
      std::uint32_t declared = 0;
      ASSERT_EQ(ReadFrame(fds[1], 1024, request, declared), FrameStatus::Ok);
    }
    ::close(fds[1]);
    Frames reader(fds[0], true);
    std::string payload;
    std::uint32_t declared = 0;
    EXPECT_EQ(reader.Read(FrameLimits{1024}, payload, declared),
              read_first ? FrameStatus::Closed : FrameStatus::Reset);
    ::close(fds[0]);
  }
}

}  // namespace
}  // namespace vellmark::platform
