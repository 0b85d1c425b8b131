// Bulk output of the Yarrow generator (16 KiB requests, with the server's
// GateThreshold of 10 blocks and with 1000) beside OpenSSL's RAND_bytes, and the GetSeed
// round trip through the client library against a running VellmarkSrv.
// The bulk runs report their throughput in decimal GB/s beside the ratio.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <openssl/rand.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/bench_server.h"
#include "client/VellmarkCli.h"
#include "toolkit/random/yarrow.h"

extern char** environ;

namespace {

constexpr std::size_t kRequest = 16384;

// A blocking generator on the real machine, reseeded once, gating every
// gate_threshold blocks.
halvex::TGenerator& Generator(std::uint32_t gate_threshold) {
  static std::map<std::uint32_t, std::unique_ptr<halvex::TYarrow>> generators;
  auto& yarrow = generators[gate_threshold];
  if (!yarrow) {
    yarrow = std::make_unique<halvex::TYarrow>(true);
    yarrow->Entropy().ForceReseed("bench", 5, 0);
    yarrow->Generator().SetGateThreshold(gate_threshold);
  }
  return yarrow->Generator();
}

// Bytes per second in decimal gigabytes (bytes_per_second is binary).
void ReportThroughput(benchmark::State& state) {
  const auto bytes = static_cast<std::int64_t>(state.iterations() * kRequest);
  state.SetBytesProcessed(bytes);
  state.counters["GB/s"] =
      benchmark::Counter(static_cast<double>(bytes) / 1e9, benchmark::Counter::kIsRate);
}

void YarrowHalvex(benchmark::State& state, std::uint32_t gate_threshold) {
  std::vector<std::uint8_t> buffer(kRequest);
  halvex::TGenerator& generator = Generator(gate_threshold);
  for (auto _ : state) {
    generator.GetRandom(buffer.data(), buffer.size());
    benchmark::DoNotOptimize(buffer.data());
  }
  ReportThroughput(state);
}

void YarrowOpenSSL(benchmark::State& state) {
  std::vector<unsigned char> buffer(kRequest);
  for (auto _ : state) {
    if (RAND_bytes(buffer.data(), static_cast<int>(buffer.size())) != 1)
      state.SkipWithError("RAND_bytes");
    benchmark::DoNotOptimize(buffer.data());
  }
  ReportThroughput(state);
}

// The server's setting (a gate rekey every 10 blocks, 160 bytes) and, for
// comparison, a gate every 1000 blocks, where the cipher itself dominates.
BENCHMARK_CAPTURE(YarrowHalvex, gate10, 10u)->Name("yarrow-16k/halvex");
BENCHMARK(YarrowOpenSSL)->Name("yarrow-16k/openssl");
BENCHMARK_CAPTURE(YarrowHalvex, gate1000, 1000u)->Name("yarrow-16k-gate1000/halvex");
BENCHMARK(YarrowOpenSSL)->Name("yarrow-16k-gate1000/openssl");

// A server in a private temporary environment for the whole run.
void BM_GetSeedRoundTrip(benchmark::State& state) {
  static vellmark::bench::BenchServer server;
  unsigned char seed[32];
  for (auto _ : state) {
    if (GetSeed(server.Client(), seed, sizeof seed) != 1) {
      state.SkipWithError("GetSeed failed");
      break;
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_GetSeedRoundTrip)->Name("getseed-roundtrip")->UseRealTime();

}  // namespace
