// Round trip of a small call through the client library beside a bare
// Unix socket ping-pong of the same request and response frames, and call
// throughput with 1, 4 and 16 client processes.
//
// The getseed row is the trip itself: the server's work for it is small.
// The library rows run FindCert of a 1 KiB certificate against a running
// VellmarkSrv whose store holds 1, 1000 or 10000 certificates, finding
// the first one held (index 0) and the last (index n - 1: a search through
// the whole store, and, past index 0, the lock-file check of the query).
// Each is timed on the elapsed clock against the least a client and server
// can do to carry the same frames (BareSocket); the ratio is bare /
// library, so 0.5 means the library takes twice as long.
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/common/bench_server.h"
#include "bench/common/ratio.h"
#include "client/VellmarkCli.h"
#include "platform/message.h"
#include "platform/text.h"
#include "tests/common/test_certificates.h"

namespace {

using vellmark::bench::Keep;
using vellmark::bench::TBody;

// A real certificate of about 1 KiB, different for every index.
std::string Certificate1KiB(std::uint32_t index) {
  return halvex::test::TestCertificate(index, 1024);
}

// The benchmark server, logged in to a store, holding Held() certificates.
class ServerFixture {
 public:
  ServerFixture() {
    std::string folder = server_.Root() + "/store/";
    std::filesystem::create_directories(folder);
    LogIn(server_.Client(), u"Bench", vellmark::platform::Utf8ToUtf16(folder).c_str());
  }
  VellmarkClient Client() const { return server_.Client(); }
  std::uint32_t Held() const { return held_; }
  // Adds certificates until n are held; false when more are held already.
  bool Hold(std::uint32_t n) {
    if (held_ > n) return false;
    for (; held_ < n; ++held_) {
      const std::string cert = Certificate1KiB(held_);
      AddCert(Client(), cert.data(), static_cast<std::int32_t>(cert.size()));
    }
    return true;
  }

 private:
  vellmark::bench::BenchServer server_;
  std::uint32_t held_ = 0;
};

ServerFixture& Fixture() {
  static ServerFixture fixture;
  return fixture;
}

TBody FindCertLibrary(std::uint32_t held, std::uint32_t index) {
  ServerFixture& f = Fixture();
  if (!f.Hold(held)) {
    vellmark::bench::Fail("rows must run with growing store sizes");
    return {};
  }
  auto cert = std::make_shared<const std::string>(Certificate1KiB(index));
  return [&f, cert](std::uint64_t n) {
    for (std::uint64_t i = 0; i < n; ++i) {
      const unsigned char found =
          FindCert(f.Client(), cert->data(), static_cast<std::int32_t>(cert->size()));
      if (found != 1) {
        vellmark::bench::Fail("FindCert did not find the certificate");
        return;
      }
    }
  };
}

// The least any client and server can do to carry the same request and
// response frames: a Unix stream socket between two processes (the echo
// is a child process, as the server is), each frame written whole in one
// send, and read with as few receives as it takes (one at these sizes).
class BareSocket {
 public:
  BareSocket(const vellmark::platform::Message& request,
             const vellmark::platform::Message& response) {
    using namespace vellmark::platform;
    request_ = Frame(EncodeMessage(request));
    response_ = Frame(EncodeMessage(response));
    in_.resize(kBuffer);
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds_) != 0) {
      vellmark::bench::Fail("socketpair");
      return;
    }
    echo_ = ::fork();
    if (echo_ == 0) {
      ::close(fds_[0]);
      // Only system calls from here on: the buffers were made before.
      while (ReceiveFrame(fds_[1], in_.data()) && SendFrame(fds_[1], response_)) {
      }
      _exit(0);
    }
    ::close(fds_[1]);
  }
  ~BareSocket() {
    ::shutdown(fds_[0], SHUT_RDWR);
    int status;
    if (echo_ > 0) ::waitpid(echo_, &status, 0);
    ::close(fds_[0]);
  }
  void RoundTrip(std::uint64_t n) {
    for (std::uint64_t i = 0; i < n; ++i) {
      if (!SendFrame(fds_[0], request_) || ReceiveFrame(fds_[0], in_.data()) != response_.size()) {
        vellmark::bench::Fail("the echo did not answer");
        return;
      }
      Keep(in_.data());
    }
  }

 private:
  static constexpr std::size_t kBuffer = 64u << 10;

  static std::string Frame(const std::string& payload) {
    std::string frame(4, '\0');
    for (int b = 0; b < 4; ++b) frame[b] = static_cast<char>(payload.size() >> (8 * b));
    return frame + payload;
  }
  static bool SendFrame(int fd, const std::string& frame) {
    return ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(frame.size());
  }
  // The length of the frame received whole into buffer; 0 at the end.
  static std::size_t ReceiveFrame(int fd, char* buffer) {
    std::size_t have = 0;
    for (;;) {
      ssize_t got = ::recv(fd, buffer + have, kBuffer - have, 0);
      if (got <= 0) return 0;
      have += static_cast<std::size_t>(got);
      if (have < 4) continue;
      std::size_t size = 4;
      for (int b = 0; b < 4; ++b)
        size += static_cast<std::size_t>(static_cast<unsigned char>(buffer[b])) << (8 * b);
      if (size > kBuffer) return 0;
      if (have >= size) return size;
    }
  }

  std::string request_, response_, in_;
  int fds_[2] = {-1, -1};
  pid_t echo_ = -1;
};

TBody BareRoundTrip(const vellmark::platform::Message& request,
                    const vellmark::platform::Message& response) {
  auto bare = std::make_shared<BareSocket>(request, response);
  return [bare](std::uint64_t n) { bare->RoundTrip(n); };
}

using vellmark::platform::Message;
using vellmark::platform::MessageKind;

// The frames of FindCert of the 1 KiB certificate, found.
TBody BareFindCert() {
  Message request(MessageKind::Request, "VellmarkSrv", "VellmarkSrvc", "FindCert");
  request.WriteBinary("Cert", Certificate1KiB(0));
  Message response(MessageKind::Response, "VellmarkSrv", "VellmarkSrvc", "FindCertResponse");
  response.WriteBoolean("Result", true);
  return BareRoundTrip(request, response);
}

// The frames of GetSeed: a call whose work in the server (32 bytes of
// generator output) is small beside its trip, unlike FindCert's decoding
// of the certificate by the store.
TBody BareGetSeed() {
  Message request(MessageKind::Request, "VellmarkSrv", "Yarrow", "GetSeed");
  Message response(MessageKind::Response, "VellmarkSrv", "Yarrow", "GetSeedResponse");
  response.WriteBinary("Seed", std::string(32, 's'));
  return BareRoundTrip(request, response);
}

TBody GetSeedLibrary() {
  ServerFixture& f = Fixture();
  return [&f](std::uint64_t n) {
    unsigned char seed[32];
    for (std::uint64_t i = 0; i < n; ++i) {
      if (GetSeed(f.Client(), seed, sizeof seed) != 1) {
        vellmark::bench::Fail("GetSeed failed");
        return;
      }
      Keep(seed);
    }
  };
}

// N client processes call FindCert for one second each.
std::string Throughput(int processes) {
  ServerFixture& f = Fixture();
  const std::string cert = Certificate1KiB(0);
  if (!f.Hold(std::max<std::uint32_t>(f.Held(), 1))) return "";
  int pipes[2];
  if (::pipe(pipes) != 0) {
    vellmark::bench::Fail("pipe");
    return "";
  }
  std::vector<pid_t> children;
  for (int p = 0; p < processes; ++p) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(pipes[0]);
      VellmarkClient c = CreateClient();
      long calls = 0;
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
      while (std::chrono::steady_clock::now() < end)
        calls += FindCert(c, cert.data(), static_cast<std::int32_t>(cert.size()));
      FreeClient(c);
      const ssize_t ignored = ::write(pipes[1], &calls, sizeof calls);
      (void)ignored;
      _exit(0);
    }
    children.push_back(pid);
  }
  ::close(pipes[1]);
  long total = 0, calls = 0;
  while (::read(pipes[0], &calls, sizeof calls) == sizeof calls) total += calls;
  ::close(pipes[0]);
  for (pid_t pid : children) {
    int status;
    ::waitpid(pid, &status, 0);
  }
  char text[64];
  std::snprintf(text, sizeof text, "%ld calls/s", total);
  return text;
}

const bool kRegistered = [] {
  vellmark::bench::TRowOptions options;
  options.Clock = vellmark::bench::TClock::Wall;
  options.Ours = "library";
  options.Reference = "bare socket";
  vellmark::bench::Pair("getseed", GetSeedLibrary, BareGetSeed, options);
  for (std::uint32_t held : {1u, 1000u, 10000u}) {
    std::vector<std::uint32_t> indexes{0};
    if (held > 1) indexes.push_back(held - 1);
    for (std::uint32_t index : indexes) {
      vellmark::bench::Pair(
          "findcert-held" + std::to_string(held) + "-index" + std::to_string(index),
          [held, index] { return FindCertLibrary(held, index); }, BareFindCert, options);
    }
  }
  for (int processes : {1, 4, 16})
    vellmark::bench::Report("throughput-" + std::to_string(processes) + "-processes",
                            [processes] { return Throughput(processes); });
  return true;
}();

}  // namespace
