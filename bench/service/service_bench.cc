// Round trip of a small call through the client library (FindCert of a
// 1 KiB certificate against a running VellmarkSrv) beside a bare Unix
// socket ping-pong of the same bytes, and call throughput with 1, 4 and 16
// client processes. Prints the round-trip ratio (library / bare).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/bench_server.h"
#include "client/VellmarkCli.h"
#include "contract/contract_names.h"
#include "platform/frame_io.h"
#include "platform/message.h"
#include "platform/text.h"

extern char** environ;

namespace {

std::string Certificate1KiB() {
  std::string content(1020, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 31 + 7);
  return std::string("\x30\x82\x03\xfc", 4) + content;
}

// The benchmark server, logged in to a store that holds one certificate.
class ServerFixture {
 public:
  ServerFixture() {
    std::string folder = server_.Root() + "/store/";
    std::filesystem::create_directories(folder);
    LogIn(server_.Client(), u"Bench", vellmark::platform::Utf8ToUtf16(folder).c_str());
    cert_ = Certificate1KiB();
    AddCert(server_.Client(), cert_.data(), static_cast<std::int32_t>(cert_.size()));
  }
  VellmarkClient Client() const { return server_.Client(); }
  const std::string& Cert() const { return cert_; }

 private:
  vellmark::bench::BenchServer server_;
  std::string cert_;
};

ServerFixture& Fixture() {
  static ServerFixture fixture;
  return fixture;
}

void BM_FindCertLibrary(benchmark::State& state) {
  ServerFixture& f = Fixture();
  const std::string& cert = f.Cert();
  for (auto _ : state) {
    unsigned char found = FindCert(f.Client(), cert.data(), static_cast<std::int32_t>(cert.size()));
    if (found != 1) state.SkipWithError("FindCert failed");
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_FindCertLibrary)->Name("roundtrip/library/1024")->UseRealTime();

// The same request and response bytes over a bare socket pair with an
// echo thread that frames them the same way.
void BM_BareSocket(benchmark::State& state) {
  using namespace vellmark::platform;
  Message request(MessageKind::Request, "VellmarkSrv", "VellmarkSrvc", "FindCert");
  request.WriteBinary("Cert", Certificate1KiB());
  Message response(MessageKind::Response, "VellmarkSrv", "VellmarkSrvc", "FindCertResponse");
  response.WriteBoolean("Result", true);
  std::string req = EncodeMessage(request), resp = EncodeMessage(response);
  int fds[2];
  ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
  std::thread echo([&] {
    std::string payload;
    std::uint32_t declared;
    while (ReadFrame(fds[1], 1u << 20, payload, declared) == FrameStatus::Ok) {
      if (!WriteFrame(fds[1], resp)) break;
    }
  });
  std::string in;
  std::uint32_t declared;
  for (auto _ : state) {
    WriteFrame(fds[0], req);
    ReadFrame(fds[0], 1u << 20, in, declared);
    benchmark::DoNotOptimize(in.data());
  }
  ::shutdown(fds[0], SHUT_RDWR);
  echo.join();
  ::close(fds[0]);
  ::close(fds[1]);
}
BENCHMARK(BM_BareSocket)->Name("roundtrip/baseline/1024")->UseRealTime();

// N client processes call FindCert for one second; reports calls/s.
void BM_Throughput(benchmark::State& state) {
  ServerFixture& f = Fixture();
  const int processes = static_cast<int>(state.range(0));
  for (auto _ : state) {
    int pipes[2];
    if (::pipe(pipes) != 0) state.SkipWithError("pipe");
    std::vector<pid_t> children;
    for (int p = 0; p < processes; ++p) {
      pid_t pid = ::fork();
      if (pid == 0) {
        ::close(pipes[0]);
        VellmarkClient c = CreateClient();
        long calls = 0;
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (std::chrono::steady_clock::now() < end) {
          calls += FindCert(c, f.Cert().data(), static_cast<std::int32_t>(f.Cert().size()));
        }
        FreeClient(c);
        ssize_t ignored = ::write(pipes[1], &calls, sizeof calls);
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
    state.SetIterationTime(1.0);
    state.counters["calls_per_s"] = static_cast<double>(total);
  }
}
BENCHMARK(BM_Throughput)
    ->Name("throughput/processes")
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->Iterations(1)
    ->UseManualTime();

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.run_type == Run::RT_Iteration) times_[r.benchmark_name()] = r.GetAdjustedRealTime();
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    auto lib = times_.find("roundtrip/library/1024/real_time");
    auto bare = times_.find("roundtrip/baseline/1024/real_time");
    if (lib != times_.end() && bare != times_.end() && bare->second > 0) {
      std::printf("\nround trip, library FindCert vs bare socket: %.2fx (goal: at most 2x)\n",
                  lib->second / bare->second);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
