// Round trip of a small call through the client library beside a bare
// Unix socket ping-pong of the same request and response frames, and call
// throughput with 1, 4 and 16 client processes.
//
// The library rows run FindCert of a 1 KiB certificate against a running
// VellmarkSrv whose store holds 1, 1000 or 10000 certificates, finding
// the first one held (index 0) and the last (index n - 1: a search through
// the whole store, and, past index 0, the lock-file check of the query).
// Each is timed on the elapsed clock against the bare socket; the ratio is
// bare / library, so 0.5 means the library takes twice as long.
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/bench_server.h"
#include "bench/common/ratio.h"
#include "client/VellmarkCli.h"
#include "platform/frame_io.h"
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

// The same request and response bytes over a bare socket pair, with an
// echo thread that frames them the same way.
class BareSocket {
 public:
  BareSocket() {
    using namespace vellmark::platform;
    Message request(MessageKind::Request, "VellmarkSrv", "VellmarkSrvc", "FindCert");
    request.WriteBinary("Cert", Certificate1KiB(0));
    Message response(MessageKind::Response, "VellmarkSrv", "VellmarkSrvc", "FindCertResponse");
    response.WriteBoolean("Result", true);
    req_ = EncodeMessage(request);
    resp_ = EncodeMessage(response);
    ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds_);
    echo_ = std::thread([this] {
      std::string payload;
      std::uint32_t declared;
      while (ReadFrame(fds_[1], 1u << 20, payload, declared) == FrameStatus::Ok) {
        if (!WriteFrame(fds_[1], resp_)) break;
      }
    });
  }
  ~BareSocket() {
    ::shutdown(fds_[0], SHUT_RDWR);
    echo_.join();
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  void RoundTrip(std::uint64_t n) {
    std::uint32_t declared;
    for (std::uint64_t i = 0; i < n; ++i) {
      vellmark::platform::WriteFrame(fds_[0], req_);
      vellmark::platform::ReadFrame(fds_[0], 1u << 20, in_, declared);
      Keep(in_.data());
    }
  }

 private:
  std::string req_, resp_, in_;
  int fds_[2] = {-1, -1};
  std::thread echo_;
};

TBody BareRoundTrip() {
  auto bare = std::make_shared<BareSocket>();
  return [bare](std::uint64_t n) { bare->RoundTrip(n); };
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
  for (std::uint32_t held : {1u, 1000u, 10000u}) {
    std::vector<std::uint32_t> indexes{0};
    if (held > 1) indexes.push_back(held - 1);
    for (std::uint32_t index : indexes) {
      vellmark::bench::Pair(
          "findcert-held" + std::to_string(held) + "-index" + std::to_string(index),
          [held, index] { return FindCertLibrary(held, index); }, BareRoundTrip, options);
    }
  }
  for (int processes : {1, 4, 16})
    vellmark::bench::Report("throughput-" + std::to_string(processes) + "-processes",
                            [processes] { return Throughput(processes); });
  return true;
}();

}  // namespace
