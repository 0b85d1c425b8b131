// Bulk output of the Yarrow generator in 16 KiB requests beside OpenSSL's
// RAND_bytes: headlined with the server's GateThreshold of 10 blocks (a
// rekey every 160 bytes), then with 1000, where the cipher itself
// dominates. Also the GetSeed round trip through the client library
// against a running VellmarkSrv (elapsed time, no reference).
#include <openssl/rand.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/common/bench_server.h"
#include "bench/common/ratio.h"
#include "client/VellmarkCli.h"
#include "toolkit/random/yarrow.h"

namespace {

using vellmark::bench::Keep;
using vellmark::bench::TBody;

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

TBody YarrowHalvex(std::uint32_t gate_threshold) {
  halvex::TGenerator& generator = Generator(gate_threshold);
  auto buffer = std::make_shared<std::vector<std::uint8_t>>(kRequest);
  return [&generator, buffer](std::uint64_t n) {
    for (std::uint64_t i = 0; i < n; ++i) {
      generator.GetRandom(buffer->data(), buffer->size());
      Keep(buffer->data());
    }
  };
}

TBody YarrowOpenSsl() {
  auto buffer = std::make_shared<std::vector<unsigned char>>(kRequest);
  return [buffer](std::uint64_t n) {
    for (std::uint64_t i = 0; i < n; ++i) {
      if (RAND_bytes(buffer->data(), static_cast<int>(buffer->size())) != 1) {
        vellmark::bench::Fail("RAND_bytes failed");
        return;
      }
      Keep(buffer->data());
    }
  };
}

// A server in a private temporary environment for the whole run.
TBody GetSeedRoundTrip() {
  static vellmark::bench::BenchServer server;
  return [](std::uint64_t n) {
    unsigned char seed[32];
    for (std::uint64_t i = 0; i < n; ++i) {
      if (GetSeed(server.Client(), seed, sizeof seed) != 1) {
        vellmark::bench::Fail("GetSeed failed");
        return;
      }
    }
  };
}

const bool kRegistered = [] {
  vellmark::bench::TRowOptions bulk;
  bulk.BytesPerOp = kRequest;
  vellmark::bench::Pair(
      "yarrow-16k", [] { return YarrowHalvex(10); }, YarrowOpenSsl, bulk);
  vellmark::bench::Pair(
      "yarrow-16k-gate1000", [] { return YarrowHalvex(1000); }, YarrowOpenSsl, bulk);
  vellmark::bench::TRowOptions wall;
  wall.Clock = vellmark::bench::TClock::Wall;
  vellmark::bench::Single("getseed-roundtrip", GetSeedRoundTrip, wall);
  return true;
}();

}  // namespace
